// Generated from the engine's kinds table by tools/kinds_js.cpp; do not
// edit: change the table and run `kinds_js > web/app/js/kinds.js`.
//
// The 44 entity kinds in the server's fixed order: variant name, Chinese
// label, and the group the page colours and lists them by.
export const GROUPS = [
  { id: 'person', name: '身份与联系' },
  { id: 'place', name: '地址与地区' },
  { id: 'org', name: '机构与证照' },
  { id: 'money', name: '金融与账号' },
  { id: 'ids', name: '编号与文书' },
  { id: 'other', name: '其他' },
];

export const KINDS = [
  ['Person', '人名', 'person'],
  ['Phone', '手机号', 'person'],
  ['Landline', '座机', 'person'],
  ['IdNumber', '身份证', 'person'],
  ['BankCard', '银行卡', 'money'],
  ['Email', '邮箱', 'person'],
  ['Address', '地址', 'place'],
  ['LicensePlate', '车牌', 'ids'],
  ['Passport', '护照', 'person'],
  ['Org', '机构', 'org'],
  ['CreditCode', '信用代码', 'org'],
  ['Ip', 'IP', 'other'],
  ['WeChat', '微信号', 'person'],
  ['QQ', 'QQ', 'person'],
  ['CaseNo', '案号', 'ids'],
  ['OtherId', '编号', 'ids'],
  ['Url', '网址', 'other'],
  ['Money', '金额', 'money'],
  ['Date', '日期', 'other'],
  ['Number', '数值', 'other'],
  ['DocNo', '文号', 'ids'],
  ['TaxId', '税号', 'org'],
  ['Invoice', '发票号', 'money'],
  ['Policy', '保单号', 'money'],
  ['MedicalNo', '病历号', 'ids'],
  ['SocialCard', '医保卡号', 'person'],
  ['Vin', '车架号', 'ids'],
  ['EngineNo', '发动机号', 'ids'],
  ['PropertyCert', '不动产证号', 'ids'],
  ['Permit', '通行证', 'person'],
  ['Postcode', '邮编', 'place'],
  ['Age', '年龄', 'person'],
  ['Ethnicity', '民族', 'person'],
  ['Health', '健康信息', 'person'],
  ['Region', '地区', 'place'],
  ['Brand', '品牌', 'org'],
  ['Domain', '域名', 'other'],
  ['LawyerLicense', '执业证号', 'org'],
  ['BizRegNo', '注册号', 'org'],
  ['Position', '职务', 'person'],
  ['Project', '项目', 'other'],
  ['Product', '产品', 'other'],
  ['Account', '账号', 'money'],
  ['Custom', '自定义', 'other'],
].map(([name, label, group]) => ({ name, label, group }));

export const KIND_NAMES = KINDS.map((k) => k.name);
const byName = new Map(KINDS.map((k) => [k.name, k]));
const byLabel = new Map(KINDS.map((k) => [k.label, k]));

export function kindOf(name) {
  return byName.get(name);
}

export function labelOf(name) {
  return byName.get(name)?.label ?? name;
}

export function kindByLabel(label) {
  return byLabel.get(label);
}

// Styles: only numbered placeholders can be restored.
export const STYLES = [
  { name: 'Placeholder', label: '编号占位符', restorable: true },
  { name: 'Partial', label: '部分遮盖', restorable: false },
  { name: 'Stars', label: '星号', restorable: false },
];

// Applying a scheme: its kinds on, the others off, its style; every kind is
// known (unknown names in an imported scheme are dropped).
export function applyScheme(settings, scheme) {
  const on = new Set((scheme.kinds || []).filter((k) => byName.has(k)));
  const style = STYLES.some((s) => s.name === scheme.style) ? scheme.style : settings.style;
  return {
    ...settings,
    disabled_kinds: KIND_NAMES.filter((k) => !on.has(k)),
    style,
    scheme: typeof scheme.id === 'string' ? scheme.id : (typeof scheme.name === 'string' ? scheme.name : settings.scheme),
    known_kinds: KIND_NAMES.slice(),
  };
}
