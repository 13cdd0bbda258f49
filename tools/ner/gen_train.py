"""Training documents for the NER model: many document kinds, names in every
position, and as many texts whose look-alikes are not names.

    /usr/bin/python3 tools/ner/gen_train.py --seed 1 --docs 160000 --out /tmp/ner_train.jsonl

Each line: {"text": ..., "spans": [[start, end], ...]} with character
positions of the person names.
"""
import argparse
import json
import random

from common import (Sources, Weighted, COMPOUND_SURNAMES, LATIN_GIVEN, LATIN_NON_NAMES, LATIN_SURNAMES,
                    SURNAMES, _read_jieba, is_han)


class WithRareGiven:
    """Given-name characters mostly by frequency, a share from the long
    tail of rare ones, so that names whose characters the vocabulary lacks
    (they reach the model as [UNK]) still end where the name ends."""

    def __init__(self, common, rare, share):
        self.common, self.rare, self.share = common, rare, share

    def draw(self, rng):
        return (self.rare if rng.random() < self.share else self.common).draw(rng)


def rare_given(skip):
    """Given-name characters of jieba's person names past the `skip` most
    frequent ones, weighted nearly flat. Characters of frequent common words
    (在, 已, 料) are left out: a name drawn with them teaches the model to
    run a name on into the next word."""
    sset = set(SURNAMES)
    given, frequent = {}, set()
    for w, freq, tag in _read_jieba():
        if tag == "nr" and len(w) == 3 and all(is_han(c) for c in w) and w[0] in sset and w[1] not in sset:
            for c in w[1:]:
                given[c] = given.get(c, 0) + freq
        elif freq >= 1000 and tag not in ("nr", "nrfg", "nrt"):
            frequent.update(w)
    tail = [kv for kv in sorted(given.items(), key=lambda kv: -kv[1])[skip:] if kv[0] not in frequent]
    return Weighted([c for c, _ in tail], [n ** 0.3 for _, n in tail])


def broad_given():
    """Characters of common jieba words, evenly: given names use many
    characters that are also ordinary words (高为, 方乙, 黎无), and a name
    must still be read by where it stands."""
    counts = {}
    for w, freq, tag in _read_jieba():
        if freq >= 300 and tag not in ("nr", "nrfg", "nrt", "x", "eng"):
            for c in w:
                if is_han(c):
                    counts[c] = counts.get(c, 0) + 1
    chars = sorted(c for c, n in counts.items() if n >= 3)
    return Weighted(chars, [1.0] * len(chars))


class Doc:
    def __init__(self):
        self.parts = []
        self.spans = []
        self.length = 0

    def t(self, s):
        self.parts.append(s)
        self.length += len(s)
        return self

    def n(self, name):
        self.spans.append((self.length, self.length + len(name)))
        return self.t(name)

    def fill(self, template, src, rng, names=None):
        """{P} a new name (or the next of `names`), {L} a place, {O} an
        organisation, {W} a look-alike word, {C} a common word, {D} a date,
        {M} money, {T} a phone number, {N} a number."""
        i = 0
        while i < len(template):
            if template[i] == "{" and template.find("}", i) > i:
                j = template.find("}", i)
                key = template[i + 1:j]
                if key == "P":
                    self.n(names.pop(0) if names else src.name(rng))
                elif key == "L":
                    self.t(src.places.draw(rng))
                elif key == "O":
                    self.t(org(src, rng))
                elif key == "W":
                    self.t(src.lookalikes.draw(rng))
                elif key == "C":
                    self.t(src.common.draw(rng))
                elif key == "D":
                    self.t(date(rng))
                elif key == "M":
                    self.t(str(rng.randint(1, 99999)) + rng.choice(["元", "万元", ".00元", "元整"]))
                elif key == "T":
                    self.t("1" + rng.choice("3589") + "".join(rng.choice("0123456789") for _ in range(9)))
                elif key == "N":
                    self.t(str(rng.randint(1, 999)))
                elif key == "E":
                    self.t(rng.choice(LATIN_NON_NAMES).capitalize() if rng.random() < 0.5
                           else rng.choice(LATIN_NON_NAMES))
                else:
                    self.t(template[i:j + 1])
                i = j + 1
            else:
                self.t(template[i])
                i += 1
        return self


def date(rng):
    return "%d年%d月%d日" % (rng.randint(1995, 2026), rng.randint(1, 12), rng.randint(1, 28))


def org(src, rng):
    r = rng.random()
    if r < 0.4:
        return src.orgs.draw(rng)
    city = src.places.draw(rng)
    mid = "".join(src.common.draw(rng) for _ in range(rng.randint(1, 2)))
    return city + mid + rng.choice(["有限公司", "科技有限公司", "股份有限公司", "医院", "律师事务所",
                                    "贸易公司", "研究院", "学校", "集团", "物业服务有限公司"])


ROLES = ["审判长", "审判员", "人民陪审员", "书记员", "法官助理", "原告", "被告", "上诉人", "被上诉人",
         "申请人", "被申请人", "第三人", "委托诉讼代理人", "法定代表人", "负责人", "出卖人", "买受人",
         "出租人", "承租人", "甲方代表", "乙方代表", "授权代表", "委托代理人", "收款人", "付款人", "开票人",
         "复核人", "经办人", "审批人", "联系人", "经纪人", "业主", "被保险人", "投保人", "受益人",
         "物业管家", "项目经理", "主治医师", "主管护师", "患者", "病人", "家属", "监护人", "证人",
         "报案人", "嫌疑人", "犯罪嫌疑人", "当事人", "讯问人", "记录人", "主持人", "记录", "参会人",
         "发件人", "收件人", "抄送", "借款人", "出借人", "担保人", "保证人", "债务人", "债权人", "员工",
         "姓名", "学生", "班主任", "辅导员", "面试官", "推荐人", "紧急联系人", "送货人", "签收人", "司机",
         "客户", "房东", "租客", "销售顾问", "客服专员", "律师", "会计", "出纳", "董事长", "总经理",
         "财务总监", "主任", "科长", "处长", "局长", "院长", "校长", "老师", "教授", "医生", "护士", "警官",
         "民警", "法官", "检察官", "村民", "居民", "住户", "技术员", "工程师", "设计师", "店长", "导游"]
TITLES_AFTER = ["先生", "女士", "同志", "老师", "经理", "总", "医生", "律师", "教授", "主任", "警官",
                "师傅", "同学", "阿姨", "叔叔", "大夫", "书记", "院长", "处长"]
SEPS = ["", "", "", "：", "：", ":", " ", "　", "：", "为"]
GREETINGS = ["您好", "你好", "好", "：", "，", "您好！", "你好，", "早上好", "，您好"]
SIGNOFFS = ["此致\n敬礼\n{P}\n{D}", "祝好！\n{P}", "谢谢！\n{P}", "{P}\n{D}", "—— {P}",
            "Best regards,\n{P}", "顺颂商祺\n{P} 敬上", "{O}\n{P}\n{D}"]


def role_line(src, rng, d):
    role = rng.choice(ROLES)
    d.t(role).t(rng.choice(SEPS))
    d.n(src.name(rng, latin=0.05))
    d.t(rng.choice(["", "，", "。", "\n", "；", "（{}）".format(rng.choice(["男", "女", "签字", "盖章"])), " "]))


FRAMES = [
    # judgments and rulings
    "{O}\n民事判决书\n（{N}）{L}民初{N}号\n原告：{P}，男，汉族，住{L}。\n委托诉讼代理人：{P}，{O}律师。\n被告：{O}，住所地{L}。\n法定代表人：{P}，总经理。\n",
    "本院于{D}立案后，依法适用普通程序，公开开庭进行了审理。原告{P}及其委托诉讼代理人{P}到庭参加诉讼，被告{P}经传票传唤未到庭。",
    "审判长 {P}\n审判员 {P}\n人民陪审员 {P}\n{D}\n书记员 {P}",
    "上诉人{P}因与被上诉人{P}民间借贷纠纷一案，不服{O}（{N}）民初{N}号民事判决，向本院提起上诉。",
    "经审理查明：{D}，{P}向{P}借款{M}，约定月利率{N}%，{P}出具借条一份。",
    # contracts
    "出卖人（甲方）：{O}\n授权代表：{P}\n买受人（乙方）：{P}\n身份证号：{N}\n联系电话：{T}\n",
    "甲方：{O}（以下简称甲方）\n乙方：{P}\n鉴于甲方拟委托乙方提供{C}服务，经双方协商一致，订立本合同。",
    "出租人：{P}\n承租人：{P}\n房屋坐落于{L}，建筑面积{N}平方米，月租金{M}。",
    "甲方（签章）：{O}        乙方（签字）：{P}\n代表人：{P}               日期：{D}",
    "借款人{P}因{C}需要，向出借人{P}借款人民币{M}，保证人{P}自愿承担连带保证责任。",
    # letters, mails, notices
    "{P}{G}\n    感谢您对我们工作的支持。关于{C}一事，请于{D}前回复。\n{S}",
    "尊敬的{P}{TT}：\n    您好！您在{O}办理的{C}业务已受理，如有疑问请联系{P}，电话{T}。",
    "亲爱的{P}：\n见字如面。{L}这几天{C}，一切都好。代我向{P}问好。\n{S}",
    "发件人：{P} <{EM}>\n收件人：{P}\n抄送：{P}；{P}\n主题：关于{C}的安排\n\n{P}，你好：\n附件是{C}，请查收。\n{P}",
    "通知\n各部门：\n经研究决定，由{P}同志负责{C}工作，{P}同志协助。联系人：{P}，电话：{T}。\n{O}\n{D}",
    "关于{P}等{N}名同志职务任免的通知\n{P}任{O}{C}主任；免去{P}的{C}职务。",
    # invoices, receipts
    "收款收据\n今收到{P}交来{C}费{M}\n收款人：{P}    经办人：{P}\n{D}",
    "发票号码：{N}\n购买方名称：{O}\n销售方：{O}\n收款人：{P} 复核：{P} 开票人：{P}",
    "付款申请\n申请人：{P}　部门：{C}部\n收款单位：{O}\n审批：{P}　财务：{P}",
    # HR and payroll
    "姓名\t部门\t岗位\t实发工资\n{P}\t{C}部\t{C}\t{M}\n{P}\t{C}部\t{C}\t{M}\n{P}\t{C}部\t{C}\t{M}",
    "员工{P}于{D}入职，试用期{N}个月，直属上级{P}，由{P}负责带教。",
    "面试评价表\n候选人：{P}\n应聘岗位：{C}专员\n面试官：{P}、{P}\n评价：{C}能力较强，{W}。",
    "| 序号 | 姓名 | 性别 | 电话 |\n| {N} | {P} | 男 | {T} |\n| {N} | {P} | 女 | {T} |",
    # medical
    "门诊病历\n患者{P}，女，{N}岁。主诉：{C}{N}天。\n既往史：无。\n主治医师：{P}\n{D}",
    "入院记录\n姓名：{P}　性别：男　年龄：{N}岁\n病史陈述者：患者本人及其家属{P}\n查房医师：{P}主任医师",
    # police and administrative papers
    "询问笔录\n时间：{D}\n地点：{L}派出所\n询问人：{P}、{P}\n记录人：{P}\n被询问人：{P}\n问：你叫什么名字？\n答：我叫{P}。",
    "报案人{P}称：{D}在{L}被人骗走{M}，嫌疑人自称{P}，后联系不上。",
    "行政处罚决定书\n当事人：{P}\n住址：{L}\n经查，{P}于{D}在{L}{C}，违反了相关规定。",
    # chats
    "{P}：在吗\n{P}：在的，怎么了\n{P}：明天{C}的事你跟{P}说了没\n{P}：说了，他说{W}",
    "[{D}] {P}: 收到\n[{D}] {P}: @{P} 麻烦看一下{C}\n[{D}] {P}: 好的",
    "{P} 撤回了一条消息\n{P} 邀请 {P} 加入了群聊\n{P}：大家好",
    # meeting minutes
    "会议纪要\n时间：{D}\n主持人：{P}\n参会人员：{P}、{P}、{P}、{P}\n记录：{P}\n一、{C}情况。{P}汇报了{C}进展。",
    "出席：{P}，{P}，{P}\n缺席：{P}（请假）\n议题：{C}",
    # running prose
    "{D}，{P}在{L}参加了{O}组织的{C}活动，并与{P}进行了交流。",
    "据{P}介绍，{O}今年{C}增长明显。{P}表示，下一步将继续{C}。",
    "{P}和{P}是{O}的同事，两人一起负责{C}项目。",
    "记者从{O}获悉，{P}已被任命为{C}负责人。",
    "我和{P}约好了{D}在{L}见面，{P}也会来。",
    "这件事是{P}告诉我的，{P}也知道。",
    "{P}说：“{C}的事情我们再商量。”",
    "联系人{P}{T}",
    "感谢{P}、{P}和{P}对本项目的帮助。",
    "业主{P}反映{L}小区{N}栋电梯故障，物业管家{P}已派维修工{P}前往处理。",
    "经纪人{P}带客户{P}看了{L}的房子，业主{P}报价{M}。",
    "被保险人{P}于{D}因{C}住院，投保人{P}申请理赔，受益人为{P}。",
    # Latin names in Chinese text
    "[{N}] {LP}. Using {E} in {E}. {O}, {N}.",
    "{LP} 和 {LP} 约定了一个密钥。",
    "本手册由 {LP} 编写，{LP} 校对。",
    "作者：{LP}\n译者：{P}",
    "{LP} 在邮件中提到，{E} 的新版本将于{D}发布。",
    "参见 {LP} 的论文。",
]

NEGATIVE_FRAMES = [
    "{W}的是，{C}已经{C}了。",
    "大家都很{W}，因为{L}的{C}终于{C}。",
    "{O}在{L}举行{C}会议，会议由{O}主办。",
    "本{C}适用于{L}地区的{C}。",
    "{W}{C}，{W}{C}。",
    "请将{C}张贴在{L}{C}的{C}处。",
    "{L}{W}{C}发展迅速，{O}发布了{C}报告。",
    "{C}{C}的{W}为{N}天。",
    "住所地：{L}\n统一社会信用代码：{N}\n{O}",
    "单位名称：{O}\n地址：{L}\n开户行：{O}\n账号：{N}",
    "项目\t数量\t单价\t金额\n{C}\t{N}\t{M}\t{M}\n{W}\t{N}\t{M}\t{M}",
    "{E} {E} 已安装，请重启 {E}。",
    "{C}：{C}\n{C}：{W}\n{C}：{L}",
    "关于{C}{W}工作的通知\n各{C}：\n为进一步{C}，现将有关事项通知如下。",
    "{D}，{L}{C}{W}，{O}{C}。",
    "原告诉称：{C}，被告{O}辩称：{C}。",
    "会议纪要\n时间：{D}\n地点：{O}会议室\n议题：{C}{W}",
    "审判长、审判员、书记员均已到庭。",
    "收款人：{O}\n付款人：{O}\n金额：{M}",
]

# ---------------------------------------------------------------------------
# Wider frames: a name between a left and a right context drawn from long
# lists, so that the model learns the edges of a name from the name itself
# and not from a few fixed frames; the same contexts around words that are
# not names, so that a context alone never makes a name.

MORE_ROLES = [
    "副院长", "庭长", "副庭长", "执行员", "法警", "调解员", "仲裁员", "公证员", "鉴定人", "见证人",
    "公诉人", "检察员", "辩护人", "被告人", "被害人", "受害人", "举报人", "投诉人", "被投诉人", "申诉人",
    "继承人", "被继承人", "委托人", "受托人", "转让方", "受让方", "发包人", "承包人", "监理工程师",
    "施工员", "技术负责人", "项目负责人", "法人", "法人代表", "股东", "董事", "监事", "独立董事",
    "持卡人", "户主", "户名", "开户名", "账户名", "持有人", "签发人", "领款人", "缴款人", "交款人",
    "报销人", "寄件人", "收货人", "提货人", "承运人", "托运人", "驾驶员", "车主", "乘车人", "入住人",
    "预订人", "来访人", "接待人", "值班民警", "办案民警", "承办人", "侦查员", "副主任医师", "住院医师",
    "主任医师", "护士长", "麻醉医师", "药剂师", "检验员", "化验员", "质检员", "仓管员", "采购员",
    "业务员", "收银员", "保洁员", "快递员", "骑手", "乘客", "旅客", "游客", "顾客", "买家", "卖家",
    "租户", "室友", "邻居", "同事", "领导", "老板", "妻子", "丈夫", "儿子", "女儿", "父亲", "母亲",
    "哥哥", "姐姐", "弟弟", "妹妹", "爷爷", "奶奶", "外公", "外婆", "配偶", "学员", "考生", "毕业生",
    "实习生", "研究生", "博士", "讲师", "副教授", "研究员", "院士", "专家", "顾问", "主编", "编辑",
    "记者", "通讯员", "播音员", "嘉宾", "选手", "作者", "译者", "摄影", "导演", "主演", "教练",
    "队长", "班长", "组长", "部长", "厅长", "省长", "市长", "县长", "镇长", "村长", "村支书", "书记",
    "副书记", "主席", "副主席", "秘书长", "委员", "人大代表", "总裁", "副总裁", "合伙人", "创始人",
    "总监", "副总经理", "行长", "支行行长", "客户经理", "理财经理", "网格员", "社区主任", "楼长",
    "填表人", "制表人", "核对人", "验收人", "审核人", "批准人", "编制人", "审核", "批准", "编制",
    "校对", "制单", "记账", "保管", "验收", "经手人", "证明人", "介绍人", "担保人", "共同借款人",
    "申报人", "法定代理人", "指定代理人", "代理律师", "主办律师", "承办律师", "首席代表", "签约代表",
    "联络人", "对接人", "负责人员", "值班人", "带班领导", "安全员", "网友", "市民", "村民代表",
    "患者家属", "病人家属", "住院患者", "门诊患者", "新生儿母亲", "产妇", "患儿", "学生家长", "家长",
]
LEFT_WORDS = [
    "交给", "请", "由", "让", "找", "给", "跟", "通知", "和", "向", "对", "被", "据", "同意", "将",
    "是", "叫", "为", "与", "陪", "替", "帮", "问", "见", "听", "经", "因", "除", "特聘", "任命",
    "推荐", "联系", "转告", "转交", "委托", "邀请", "感谢", "恭喜", "祝贺", "批评", "表扬", "提醒",
    "催促", "安排", "派", "指派", "授权", "抄送", "转发", "回复", "拜访", "看望", "采访", "送给",
    "借给", "还给", "付给", "汇给", "转账给", "打款给", "支付给", "以及", "及", "同", "还有", "包括",
    "例如", "比如", "像", "其中", "尤其是", "特别是", "只有", "就连", "连", "等到", "当", "若",
    "如果", "虽然", "但", "而", "可", "却", "也", "又", "还", "都", "只", "才", "就", "便",
]
RIGHT_WORDS = [
    "的", "现", "带着", "等", "等人", "和", "说", "称", "表示", "认为", "指出", "介绍", "提出", "回忆",
    "告诉", "今年", "是", "在", "于", "已", "也", "还", "就", "又", "曾", "将", "因", "向", "对", "把",
    "被", "给", "从", "跟", "同", "与", "及", "签字", "签名", "负责", "同意", "收", "拿着", "买了",
    "去了", "来了", "走了", "看了", "笑着说", "打来电话", "接到", "送来", "住在", "任", "系", "家",
    "那边", "手机", "电话", "身份证", "名下", "本人", "之子", "之女", "夫妇", "一家", "随后", "当即",
    "立即", "遂", "便", "均", "都", "一起", "独自", "亲自", "本人签字", "确认", "核实", "证实", "承认",
    "否认", "辩称", "诉称", "陈述", "供述", "反映", "要求", "申请", "提交", "递交", "领取", "签收",
    "收到", "支付", "转账", "借款", "还款", "欠款", "出具", "持有", "驾驶", "乘坐", "入住", "离开",
    "到达", "返回", "报警", "就诊", "住院", "出院", "入职", "离职", "调任", "当选", "获得", "荣获",
]
TITLES_MORE = ["先生", "女士", "小姐", "同志", "老师", "经理", "总", "总监", "医生", "律师", "教授",
               "主任", "警官", "师傅", "同学", "阿姨", "叔叔", "大夫", "书记", "院长", "处长", "科长",
               "局长", "部长", "厅长", "董事长", "总经理", "老板", "老总", "博士", "工", "导", "姐", "哥",
               "大哥", "大姐", "大爷", "奶奶", "爷爷", "会计", "秘书", "助理", "主管", "组长", "队长",
               "律师事务所律师", "法官", "检察官", "护士", "院士", "研究员", "副教授", "讲师", "校长"]
PUNCT_AFTER = ["", "", "，", "。", "、", "；", "：", "！", "？", " ", "\n", "（", "”", "）"]
PUNCT_BEFORE = ["", "", "，", "。", "、", "；", "：", "“", "（", " ", "\n", "】", "「"]

PROVINCES = ["北京", "天津", "河北", "山西", "内蒙古", "辽宁", "吉林", "黑龙江", "上海", "江苏", "浙江",
             "安徽", "福建", "江西", "山东", "河南", "湖北", "湖南", "广东", "广西", "海南", "重庆",
             "四川", "贵州", "云南", "西藏", "陕西", "甘肃", "青海", "宁夏", "新疆", "香港", "澳门", "台湾"]
# Words that begin with a surname character and often stand where a name
# could (before 的, after a verb, alone in a cell).
HARD_LOOKALIKES = [
    "高兴", "王国", "周期", "林业", "张贴", "温度", "气温", "高温", "常温", "常规", "黄金", "马上",
    "方面", "白天", "金额", "安全", "石头", "包括", "平时", "程序", "任何", "于是", "时间", "关于",
    "向前", "江河", "万一", "余额", "史料", "雷达", "龙头", "金融", "严格", "武器", "文件", "司机",
    "江苏", "田地", "华南", "宁静", "齐全", "易于", "康复", "施工", "牛奶", "林木", "毛巾", "高度",
    "成本", "成都", "邮件", "杜绝", "秦岭", "汤圆", "白色", "黄色", "蓝色", "包装", "章程", "解决",
    "戴上", "冯氏", "孔子", "孟子", "庄子", "宋朝", "明朝", "唐朝", "元旦", "汉族", "苗族", "满族",
    "谢谢", "许多", "陈列", "常见", "程度", "范围", "傅里叶", "韩国", "朱红", "贾府", "罗马", "卢比",
    "夏天", "夏季", "秋季", "冬季", "春节", "温州", "温和", "温暖", "温馨", "高速", "高新区", "钱包",
    "钱款", "孙子", "段落", "雷雨", "毕业", "梅花", "鲁迅", "童年", "凌晨", "柴油", "路由器", "房屋",
    "房间", "车辆", "车间", "项目", "连续", "连接", "管理", "费用", "卫生", "席位", "全部", "应当",
    "党委", "宫殿", "查询", "查看", "沙发", "荣誉", "商品", "商场", "和谐", "和平", "时期", "方向",
    "方式", "方案", "程式", "金属", "石油", "安装", "安排", "齐心", "乔迁", "邱陵", "江南", "尹始",
    "左边", "右边", "文化", "文明", "于今", "申请", "向导", "单位", "单据", "曾经", "冷藏", "晏起",
    "周一", "周二", "周三", "周四", "周五", "周六", "周日", "周末", "周岁", "周年", "周边", "周围",
    "周转", "周到", "周全", "周密", "周刊", "周报", "方便", "方法", "方形", "白领", "高考", "高中",
]
# Characters that often follow a name at once; a name is rarely cut so that
# one of them ends it.
NEXT_CHARS = "在为去到从跟和与的说等向给把被将已也都就还又是今现带来曾于因对让请"
WEATHER = ["今天{L}气温较高，注意防暑。", "午后温较高，局部有雷阵雨。", "{L}白天温度较高，夜间转凉。",
           "水温较高时请勿直接饮用。", "室温较高，药品请冷藏。", "体温较高，建议就诊。",
           "本周{L}高温少雨，最高气温{N}度。", "油温较高，请小心操作。"]
NAME_LEFT_NEG = ["", "", "在", "从", "去", "到", "经", "位于", "来自", "前往", "发往"]


def train_name(src, rng, latin=0.06):
    """A name with more compound surnames and one-character given names
    than the running text has, so that both are learned well."""
    r = rng.random()
    if r < latin:
        return src.latin_name(rng)
    if r < latin + 0.10:
        sur = rng.choice(COMPOUND_SURNAMES)
    else:
        sur = src.surname.draw(rng)
    n = 1 if rng.random() < 0.28 else 2
    return sur + "".join(src.given.draw(rng) for _ in range(n))


def filler(src, rng):
    r = rng.random()
    if r < 0.45:
        return src.common.draw(rng)
    if r < 0.6:
        return src.lookalikes.draw(rng)
    if r < 0.7:
        return src.places.draw(rng)
    if r < 0.8:
        return rng.choice(HARD_LOOKALIKES)
    if r < 0.9:
        return rng.choice(src.prose)[:rng.randint(2, 12)]
    return "".join(src.common.draw(rng) for _ in range(2))


def not_name(src, rng):
    """A word that stands where a name could and is none."""
    r = rng.random()
    if r < 0.3:
        return rng.choice(HARD_LOOKALIKES)
    if r < 0.55:
        return src.lookalikes.draw(rng)
    if r < 0.7:
        return src.places.draw(rng)
    if r < 0.8:
        return org(src, rng)
    if r < 0.9:
        return src.common.draw(rng)
    return rng.choice(PROVINCES)


def edge_clause(src, rng, d, is_name):
    """{left}{name}{right} with the contexts drawn from long lists."""
    d.t(rng.choice(PUNCT_BEFORE))
    r = rng.random()
    if r < 0.35:
        d.t(filler(src, rng))
    if rng.random() < 0.5:
        d.t(rng.choice(LEFT_WORDS))
    elif rng.random() < 0.6:
        d.t(rng.choice(ROLES + MORE_ROLES)).t(rng.choice(["", "", "", "：", " "]))
    if is_name:
        d.n(train_name(src, rng))
    else:
        d.t(not_name(src, rng))
    r = rng.random()
    if r < 0.2:
        d.t(rng.choice(NEXT_CHARS))
    elif r < 0.5:
        d.t(rng.choice(RIGHT_WORDS))
    elif r < 0.68 and is_name:
        d.t(rng.choice(TITLES_MORE))
    d.t(filler(src, rng) if rng.random() < 0.7 else "")
    d.t(rng.choice(PUNCT_AFTER))


def table_doc(src, rng, d):
    """A table as rows of cells: a name column among others, with tab, bar,
    comma, several spaces or a full-width space between cells."""
    sep = rng.choice(["\t", " | ", "|", "，", ",", "  ", "   ", "　", " "])
    heads = rng.sample(["部门", "岗位", "电话", "手机", "日期", "金额", "地址", "备注", "科室", "职务",
                        "工号", "身份证号", "学号", "班级", "单位", "状态", "签字", "年龄", "性别",
                        "籍贯", "民族", "入职日期", "基本工资", "实发", "成绩", "床号", "诊断"], rng.randint(2, 5))
    name_head = rng.choice(["姓名", "员工姓名", "患者姓名", "学生姓名", "联系人", "负责人", "经办人", "客户",
                            "业主", "申请人", "收款人", "户主", "名字", "签收人", "参会人员", "值班人"])
    pos = rng.randint(0, len(heads))
    cols = heads[:pos] + [None] + heads[pos:]
    bar = sep.strip() == "|" and rng.random() < 0.6
    if rng.random() < 0.8:
        line = sep.join(name_head if c is None else c for c in cols)
        d.t(("| " + line + " |") if bar else line).t("\n")
    for _ in range(rng.randint(1, 8)):
        if bar:
            d.t("| ")
        for k, c in enumerate(cols):
            if k:
                d.t(sep)
            if c is None:
                if rng.random() < 0.93:
                    d.n(train_name(src, rng))
                else:
                    d.t(rng.choice(["", "—", "/", "无", "待定", "空缺"]))
            else:
                d.t(cell(src, rng, c))
        if bar:
            d.t(" |")
        d.t("\n")


def cell(src, rng, head):
    if head in ("电话", "手机"):
        return "1" + rng.choice("3589") + "".join(rng.choice("0123456789") for _ in range(9))
    if head in ("日期", "入职日期"):
        return date(rng) if rng.random() < 0.5 else "%d-%02d-%02d" % (rng.randint(2000, 2026), rng.randint(1, 12),
                                                                       rng.randint(1, 28))
    if head in ("金额", "基本工资", "实发", "成绩", "年龄", "床号", "工号", "学号"):
        return str(rng.randint(1, 99999))
    if head == "性别":
        return rng.choice("男女")
    if head == "民族":
        return rng.choice(["汉", "汉族", "回族", "满族", "壮族", "苗族"])
    if head in ("地址", "籍贯"):
        return src.places.draw(rng)
    if head == "单位":
        return org(src, rng)
    if head == "签字":
        return rng.choice(["", "已签", "√", "本人"])
    if head in ("部门", "科室"):
        return src.common.draw(rng)[:2] + rng.choice(["部", "科", "处", "室", "组", "中心"])
    return filler(src, rng)


def chat_doc(src, rng, d):
    """Chat logs: speakers at the start of a line, with or without time."""
    people = [train_name(src, rng, latin=0.05) for _ in range(rng.randint(2, 4))]
    if rng.random() < 0.3:
        people.append(rng.choice(["我", "客服", "系统消息", "群主", "管理员", "小助手"]))
    style = rng.randint(0, 5)
    for _ in range(rng.randint(2, 8)):
        who = rng.choice(people)
        msg = chat_message(src, rng, people)
        tm = "%d:%02d" % (rng.randint(0, 23), rng.randint(0, 59))
        bots = ("我", "客服", "系统消息", "群主", "管理员", "小助手")
        mark = (lambda x: d.t(x)) if who in bots else (lambda x: d.n(x))
        if style == 0:
            mark(who); d.t(rng.choice(["：", ":", "： "]))
        elif style == 1:
            mark(who); d.t(" " + tm + "\n")
        elif style == 2:
            d.t("[" + tm + "] "); mark(who); d.t(rng.choice([": ", "："]))
        elif style == 3:
            d.t("【"); mark(who); d.t("】")
        elif style == 4:
            mark(who); d.t(rng.choice(["说：", "：\n", "（" + tm + "）："]))
        else:
            d.t(date(rng) + " " + tm + " "); mark(who); d.t("\n")
        msg(d)
        d.t("\n")


def chat_message(src, rng, people):
    def m(d):
        r = rng.random()
        if r < 0.3:
            d.t(rng.choice(["在吗", "在的", "收到", "好的", "嗯嗯", "谢谢", "明白", "哈哈", "稍等", "ok",
                            "没问题", "我看看", "到了吗", "出发了", "马上到", "开会中", "已处理"]))
            d.t(rng.choice(["", "", "？", "！", "~", "。"]))
        elif r < 0.5:
            d.t("@"); d.n(rng.choice(people[:2])); d.t(" "); d.t(filler(src, rng))
        elif r < 0.7:
            edge_clause(src, rng, d, rng.random() < 0.6)
        else:
            d.t(rng.choice(src.prose)[:40])
    return m


def list_doc(src, rng, d):
    """Names in lists: 、 or ，or spaces between them, 等 after."""
    d.t(rng.choice(["参加人员：", "出席：", "获奖名单：", "小组成员有", "", "抄送：", "值班人员为",
                    "经研究，同意", "表彰", "缺席：", "本次评审专家：", "以下同学请到办公室：",
                    "当事人", "到会的有", "委员会成员：", "名单如下：\n"]))
    sep = rng.choice(["、", "、", "，", " ", "　", "；", ",", "、\n"])
    k = rng.randint(2, 7)
    for i in range(k):
        if i:
            d.t(sep)
        d.n(train_name(src, rng))
        if rng.random() < 0.15:
            d.t(rng.choice(["（组长）", "(女)", "（男）", "（请假）", "同志", "（缺席）"]))
    d.t(rng.choice(["等" + str(k) + "人", "等人", "等同志", "", "。", "共" + str(k) + "人。", "\n",
                    "为先进个人。", "参加了会议。"]))


def paren_doc(src, rng, d):
    """Names in parentheses and brackets."""
    r = rng.random()
    left, right = rng.choice([("（", "）"), ("(", ")"), ("【", "】"), ("[", "]"), ("“", "”"), ("《", "》")])
    if r < 0.3:
        d.t(org(src, rng)).t(left)
        d.t(rng.choice(["联系人：", "负责人：", "", "法定代表人", "经办人："]))
        d.n(train_name(src, rng)); d.t(right)
    elif r < 0.6:
        d.t(filler(src, rng)).t(left).n(train_name(src, rng))
        d.t(rng.choice(["", "，" + str(rng.randint(18, 80)) + "岁", "，男", "，女", "、" + filler(src, rng)]))
        d.t(right).t(filler(src, rng))
    else:
        d.n(train_name(src, rng)).t(left).t(rng.choice(["以下简称“" + rng.choice(["甲方", "乙方", "原告", "被告"])
                                                           + "”", "签字", "盖章", "身份证号：" + str(rng.randint(10**9, 10**10)),
                                                           "男", "女", "化名", "经理", "手机 " + cell(src, rng, "电话")]))
        d.t(right)
    d.t(rng.choice(["", "。", "\n", "，"]))


def greeting_doc(src, rng, d):
    """Greetings before and sign-offs after a letter or mail."""
    nm = train_name(src, rng)
    g = rng.choice(["{n}您好", "{n}你好", "{n}：", "{n}，", "尊敬的{n}{t}：", "亲爱的{n}：", "Hi {n}，",
                    "Dear {n},", "{n}{t}您好：", "{n}{t}，您好！", "致{n}{t}：", "{n}同学：", "{n}老师好，",
                    "{n}，早上好！", "{n}兄：", "{n}姐：", "hello {n}，", "{n}：\n您好！", "各位好，我是{n}，"])
    k = g.index("{n}")
    d.t(g[:k]).n(nm)
    d.t(g[k + 3:].replace("{t}", rng.choice(TITLES_MORE)))
    d.t(rng.choice(["\n", " ", ""]))
    d.t(rng.choice(src.prose)[:60])
    if rng.random() < 0.5:
        edge_clause(src, rng, d, rng.random() < 0.5)
    d.t(rng.choice(["\n", "\n\n"]))
    s = rng.choice(["此致\n敬礼！\n{n}\n", "祝好\n{n}", "{n}\n" + date(rng), "—— {n}", "顺祝商祺！\n{n} 敬上",
                    "谢谢！\n{n}", "{o}\n{n}", "{n} 谨上", "Regards,\n{n}", "Thanks,\n{n}", "署名：{n}",
                    "{n}（签名）\n" + date(rng), "{n} {d}", "{o} {n}", "发自 {n} 的手机", "——{n}于{l}"])
    nm2 = train_name(src, rng)
    k = s.index("{n}")
    pre = s[:k].replace("{o}", org(src, rng)).replace("{l}", src.places.draw(rng))
    post = s[k + 3:].replace("{d}", date(rng)).replace("{l}", src.places.draw(rng)).replace("{o}", "")
    d.t(pre).n(nm2).t(post)


def latin_doc(src, rng, d):
    """Latin-script names inside Chinese text, and Latin words that are not."""
    nm = src.latin_name(rng)
    r = rng.random()
    if r < 0.2:
        d.t("[" + str(rng.randint(1, 60)) + "] ").n(nm).t(rng.choice([". ", ", ", " and "]))
        if rng.random() < 0.4:
            d.n(src.latin_name(rng)).t(". ")
        d.t(" ".join(rng.choice(LATIN_NON_NAMES).capitalize() for _ in range(rng.randint(2, 6))))
        d.t(". " + str(rng.randint(1990, 2025)) + ".")
    elif r < 0.5:
        d.t(filler(src, rng)).t(rng.choice(["由 ", "是", "和 ", "请 ", "作者 ", "感谢 ", "，", "联系"]))
        d.n(nm).t(rng.choice([" 和 ", "、", " 与 ", "的", " 说", "先生", " 负责", "（"]))
        d.t(filler(src, rng))
    elif r < 0.7:
        d.n(nm).t(rng.choice(["：", ": ", " 说：", "，你好"])).t(rng.choice(src.prose)[:30])
    else:
        d.t(rng.choice(src.prose)[:20]).t(" ")
        d.t(rng.choice(LATIN_NON_NAMES).capitalize()).t(" ").t(rng.choice(LATIN_NON_NAMES)).t(" ")
        d.t(filler(src, rng))
    d.t(rng.choice(["\n", "。", ""]))


def form_doc(src, rng, d):
    """Form lines: label, separator, name, then other fields on the same line."""
    for _ in range(rng.randint(2, 6)):
        if rng.random() < 0.6:
            d.t(rng.choice(ROLES + MORE_ROLES)).t(rng.choice(["：", ":", " ", "", "　", "： ", "为"]))
            d.n(train_name(src, rng))
            d.t(rng.choice(["", " ", "  ", "，", "\t", "　"]))
            if rng.random() < 0.5:
                h = rng.choice(["电话", "日期", "性别", "年龄", "单位", "地址", "工号"])
                d.t(h + rng.choice(["：", ":", " "]) + cell(src, rng, h))
        else:
            h = rng.choice(["电话", "日期", "性别", "年龄", "单位", "地址", "金额", "部门", "事由", "备注"])
            d.t(h + rng.choice(["：", ":", " "]) + cell(src, rng, h))
        d.t("\n")


def prose_doc(src, rng, d):
    """Running prose: clauses around names and look-alikes, edges on Han text."""
    for _ in range(rng.randint(2, 6)):
        edge_clause(src, rng, d, rng.random() < 0.55)


def negative_wide(src, rng, d):
    """Texts without names: province lists, weather, look-alikes in the
    places names stand."""
    r = rng.random()
    if r < 0.2:
        ps = rng.sample(PROVINCES, rng.randint(3, 10))
        d.t(rng.choice(["", "覆盖", "分布在", "包括", "来自", "涉及", "销往"]))
        d.t(rng.choice(["、", "，", " "]).join(ps))
        d.t(rng.choice(["等地", "等省份", "等省区", "。", "", "等地区的{}".format(src.common.draw(rng))]))
    elif r < 0.3:
        d.fill(rng.choice(WEATHER), src, rng)
    elif r < 0.4:
        days = ["周一", "周二", "周三", "周四", "周五", "周六", "周日", "星期一", "星期五", "周末", "工作日"]
        d.t(rng.choice(["", "每", "本", "下", "上"])).t(rng.choice(days))
        d.t(rng.choice(["至", "到", "和", "、", "或", ""])).t(rng.choice(days))
        d.t(rng.choice(["的", "上午", "下午", "晚上", "全天", "", "照常"])).t(filler(src, rng))
    elif r < 0.8:
        for _ in range(rng.randint(1, 4)):
            edge_clause(src, rng, d, False)
    else:
        d.t(rng.choice(NAME_LEFT_NEG)).t(not_name(src, rng)).t(rng.choice(["的", "和", "等", "说明", "：", "\t"]))
        d.t(not_name(src, rng))
    d.t(rng.choice(["\n", "。", ""]))



# ---------------------------------------------------------------------------
# Edges beside one-character words. A given name often ends in a character
# that also begins the next word (X为组长, X家里, X审核), and a
# surname is often a character that also ends the word before it (和, 于,
# 上). These clauses put names between words drawn from jieba whose edge
# character could belong to the name, so the model has to learn where a
# name ends from the name and the words, not from the character alone.

class EdgeWords:
    def __init__(self, src):
        sset = set(SURNAMES)
        given = set(src.given.items)
        right, left, verbs = [], [], []
        for w, freq, tag in _read_jieba():
            if not (2 <= len(w) <= 3) or not all(is_han(c) for c in w) or freq < 300:
                continue
            if tag in ("nr", "nrfg", "nrt", "ns", "nt", "nz"):
                continue
            if w[0] in given or w[0] in sset:
                right.append((w, freq))
            if w[-1] in sset or w[-1] in given:
                left.append((w, freq))
            if tag == "v" and freq >= 2000:
                verbs.append((w, freq))
        self.right = Weighted([w for w, _ in right], [f ** 0.3 for _, f in right])
        self.left = Weighted([w for w, _ in left], [f ** 0.3 for _, f in left])
        self.verbs = Weighted([w for w, _ in verbs], [f ** 0.3 for _, f in verbs])


# One-character words that stand right after a name, each with what may
# follow it.
ONE_CHAR_AFTER = [
    ("为", ["组长", "第一责任人", "联系人", "此事作证", "监护人", "项目负责人", "公司法定代表人", "证"]),
    ("在", ["会上", "电话里", "{L}", "家中", "门口", "信中", "群里", "微信上"]),
    ("家", ["里", "中", "门口", "的狗", "装修", "停电了", "住在{L}", "孩子"]),
    ("处", ["得知", "了解到", "借款{M}", "购买", "取回"]),
    ("独", ["自", "自前往", "立完成", "居"]),
    ("审", ["核", "批", "定", "查"]),
    ("第", ["二天", "三次", "一个到", "二名", "四位"]),
    ("担", ["任", "任组长", "保", "心"]),
    ("代", ["为", "表{O}", "理", "签", "收"]),
    ("对", ["此", "此事", "我说", "{C}"]),
    ("又", ["说", "补充", "来了", "问"]),
    ("将", ["款项", "此事", "材料", "车"]),
    ("也", ["同意", "来了", "在场", "签了字"]),
    ("把", ["{C}", "钱", "车"]), ("被", ["{C}", "打伤", "录用"]), ("给", ["我", "他", "{P}"]),
    ("让", ["我", "他"]), ("向", ["{O}", "本院", "法院"]), ("跟", ["我", "他"]), ("与", ["{P}", "{O}"]),
    ("去", ["{L}", "了", "开会"]), ("来", ["{L}", "了", "电"]), ("到", ["{L}", "场", "庭"]),
    ("说", ["", "：", "，"]), ("等", ["人", "{N}人"]), ("从", ["{L}", "{O}"]), ("就", ["是", "到"]),
    ("已", ["经", "签字"]), ("现", ["住{L}", "任"]), ("是", ["{O}的", "我的"]),
    ("于", ["今日", "昨日", "上月"]), ("因", ["{C}", "病"]), ("曾", ["在{O}", "任"]), ("和", ["{P}", "我"]),
]
RELATIVES = ["女儿", "儿子", "妻子", "丈夫", "母亲", "父亲", "孙子", "孙女", "外甥", "侄女", "同学",
             "老同学", "老朋友", "朋友", "同事", "老乡", "邻居", "徒弟", "师傅", "表哥", "表妹", "战友",
             "学生", "病友", "舍友", "好友", "亲戚", "客户", "合伙人", "助手", "秘书", "律师", "医生"]
RELATIVE_BEFORE = ["和", "陪", "拜访了", "接上", "送", "找", "约了", "叫上", "同", "跟",
                   "联系了", "介绍了", "通知", "让", "替", "是", "的"]
UNDER_WORDS = ["帮助", "带领", "指导", "陪同", "主持", "推动", "协调", "关心", "支持", "努力",
               "安排", "组织", "督促", "授意", "指使", "要求", "劝说", "监督"]
TITLE_WORDS_AFTER = ["老师", "医生", "先生", "女士", "经理", "律师", "教授", "主任", "同志", "同学", "警官",
                     "师傅", "大夫", "护士", "总监", "院长", "校长", "小姐", "会计", "博士", "总", "工"]


def edge_hard(src, rng, d, ew):
    """One clause with a name (or a look-alike) beside short words."""
    r = rng.random()
    nm = train_name(src, rng)
    if r < 0.3:
        d.t(rng.choice(["", "，", "。", "\n"]))
        if rng.random() < 0.5:
            d.t(rng.choice(ROLES + MORE_ROLES + LEFT_WORDS))
        d.n(nm)
        w, rest = rng.choice(ONE_CHAR_AFTER)
        d.t(w).fill(rng.choice(rest), src, rng)
    elif r < 0.5:
        d.t(rng.choice(["", "，", "。", "\n", "昨天", "上周"]))
        if rng.random() < 0.35:
            d.n(train_name(src, rng))
        elif rng.random() < 0.5:
            d.t(rng.choice(["我", "他", "她", "我们"]))
        d.t(rng.choice(RELATIVE_BEFORE)).t(rng.choice(RELATIVES)).n(nm)
        w, rest = rng.choice(ONE_CHAR_AFTER)
        d.t(w).fill(rng.choice(rest), src, rng)
    elif r < 0.6:
        d.t(rng.choice(["", "，", "\n"])).t("在").n(nm)
        d.t(rng.choice(["的" + rng.choice(UNDER_WORDS) + "下", "看来", "家", "那里", "的办公室", "身边",
                        "的" + rng.choice(UNDER_WORDS) + "和" + rng.choice(UNDER_WORDS) + "下"]))
        d.t("，").t(filler(src, rng))
    elif r < 0.75:
        d.t(rng.choice(["", "，", "\n"]))
        if rng.random() < 0.5:
            d.t(ew.left.draw(rng))
        else:
            d.t(rng.choice(ROLES + MORE_ROLES))
        d.n(nm).t(ew.right.draw(rng))
        d.t(rng.choice(["", "，", "。"]))
    elif r < 0.85:
        d.t(rng.choice(["", "\n", "，"])).n(nm).t(rng.choice(TITLE_WORDS_AFTER))
        d.t(rng.choice(["好", "您好", "：", "将", "负责", "说", "的", "和", "/"]))
        if rng.random() < 0.4:
            d.n(train_name(src, rng)).t(rng.choice(TITLE_WORDS_AFTER))
        d.t(filler(src, rng))
    else:
        # A name doing something on behalf of or towards an organisation.
        d.t(rng.choice([date(rng) + "，", "\n", "会上，", "随后，"])).n(nm)
        d.t(rng.choice(["代表", "作为", "受", "率", "随", "向", "对", "就"]))
        d.t(org(src, rng)).t(ew.verbs.draw(rng)).t(rng.choice(["。", "，", ""]))
    d.t(rng.choice(["", "。", "\n"]))


def edge_hard_negative(src, rng, d, ew):
    """The same places with words that are not names."""
    r = rng.random()
    if r < 0.25:
        d.t(rng.choice(["", "，", "\n"])).t(ew.left.draw(rng)).t(not_name(src, rng)).t(ew.right.draw(rng))
    elif r < 0.45:
        # Document titles whose first characters are surnames.
        d.t(rng.choice(["", "\n"])).t(rng.choice(["", org(src, rng), src.common.draw(rng), "个人", "住房",
                                                  "离职", "贷款"]))
        d.t(rng.choice(DOC_TITLES)).t("\n")
    elif r < 0.65:
        d.t(rng.choice(["位于", "来自", "毕业于", "成立于", "始建于", "坐落于", "生于", "源于",
                        "设于", "迁至", "前往", "途经", "发往"]))
        d.t(rng.choice([src.places.draw(rng), rng.choice(PROVINCES), org(src, rng)]))
        d.t(rng.choice(["。", "，", "的", "\n", "南路", "一带"]))
    elif r < 0.8:
        # A place, then a word whose first character could end a name.
        d.t(rng.choice(["", "从", "经", "到"])).t(src.places.draw(rng)).t(ew.right.draw(rng))
        d.t(rng.choice(["。", "，", ""]))
    elif r < 0.9:
        d.t(rng.choice(["老", "小"])).t(src.surname.draw(rng)).t(rng.choice(["\t", "说", "，", "来了", "的"]))
        d.t(filler(src, rng))
    else:
        d.t(rng.choice(["", "\n"])).t(src.places.draw(rng)).t(rng.choice(["站", "村", "队", "所", "行", "店"]))
        d.t(rng.choice(["\t", "  ", "，", "。"]))
    d.t(rng.choice(["", "。", "\n"]))


DOC_TITLES = ["委托书", "证明书", "说明书", "保证书", "承诺书", "通知书", "判决书",
              "裁定书", "调解书", "起诉书", "答辩状", "授权委托书", "任命书", "协议书", "意见书", "报告书",
              "鉴定书", "合同书", "申报表", "登记表", "审批表", "明细表", "汇总表", "确认书", "告知书",
              "计划书", "责任书", "倡议书", "决定书", "建议书", "检讨书", "收条", "欠条", "借条", "证明"]

# Latin surnames made from syllables, so that a Latin name is found by its
# place in the text rather than by a short list of known surnames.
LATIN_ONSETS = ["b", "br", "c", "ch", "cl", "d", "dr", "f", "fr", "g", "gr", "h", "j", "k", "kr", "l",
                "m", "n", "p", "pr", "qu", "r", "s", "sch", "sh", "st", "t", "th", "tr", "v", "w", "wh",
                "z", ""]
LATIN_VOWELS = ["a", "e", "i", "o", "u", "ai", "ea", "ee", "ie", "oo", "ou", "y"]
LATIN_CODAS = ["", "n", "r", "l", "s", "t", "m", "ck", "rd", "rt", "nd", "ng", "ss", "ll", "x", "ff"]
LATIN_ENDS = ["son", "sen", "ton", "ley", "man", "er", "ez", "ov", "ski", "berg", "stein", "wood",
              "ford", "field", "ham", "well", "ard", "elli", "ini", "ez", "ic", "ard", "ier", "", "", ""]


def latin_surname(rng):
    out = ""
    for _ in range(rng.randint(1, 2)):
        out += rng.choice(LATIN_ONSETS) + rng.choice(LATIN_VOWELS) + rng.choice(LATIN_CODAS)
    out += rng.choice(LATIN_ENDS)
    return out.capitalize() if len(out) >= 3 else (out + "ton").capitalize()


def latin_name_made(src, rng):
    g = rng.choice(LATIN_GIVEN).capitalize()
    s = latin_surname(rng) if rng.random() < 0.7 else rng.choice(LATIN_SURNAMES).capitalize()
    r = rng.random()
    if r < 0.45:
        return g + " " + s
    if r < 0.8:
        return g[0] + ". " + s
    return g[0] + ". " + rng.choice("ABCDEFGHJKLMNPRSTW") + ". " + s


def latin_hard(src, rng, d):
    r = rng.random()
    if r < 0.4:
        d.t("[" + str(rng.randint(1, 80)) + "] ")
        for i in range(rng.randint(1, 4)):
            if i:
                d.t(rng.choice([", ", " and ", ", "]))
            d.n(latin_name_made(src, rng))
        d.t(". " + " ".join(rng.choice(LATIN_NON_NAMES).capitalize() for _ in range(rng.randint(2, 6))))
        d.t(rng.choice([". ", ", ", ". In "]) + str(rng.randint(1990, 2025)) + ".")
    elif r < 0.8:
        d.t(rng.choice(["作者 ", "由 ", "参考了 ", "联系 ", "请 ", "，", "据 ", "和 ", "参见 ", "邀请 ",
                        "引用 "]))
        d.n(latin_name_made(src, rng))
        d.t(rng.choice([" 发现", " 指出", " 编写了", " 负责", " 的", " 和 ", "、", " 说", " 维护", "（",
                        " 贡献了"]))
        d.t(filler(src, rng))
    else:
        d.t("\n").n(latin_name_made(src, rng)).t(rng.choice(["：", " 说：", " 认为", " 写道", " 回复"]))
        d.t(filler(src, rng))
    d.t(rng.choice(["\n", "。", ""]))


WIDE = [(table_doc, 3), (chat_doc, 3), (list_doc, 2), (paren_doc, 2), (greeting_doc, 2), (latin_doc, 1),
        (form_doc, 2), (prose_doc, 4)]
WIDE_FUNCS = Weighted([f for f, _ in WIDE], [w for _, w in WIDE])


HARD = {"share": 0.0, "edges": None}


def name_doc(src, rng):
    d = Doc()
    for _ in range(rng.randint(1, 4)):
        if rng.random() < HARD["share"]:
            if rng.random() < 0.85:
                edge_hard(src, rng, d, HARD["edges"])
            else:
                latin_hard(src, rng, d)
            continue
        r = rng.random()
        if r < 0.45:
            WIDE_FUNCS.draw(rng)(src, rng, d)
            d.t(rng.choice(["\n", "\n", "", "\n\n", "。"]))
            continue
        r = 0.05 + (r - 0.45) / 0.55 * 0.95
        if r < 0.55:
            tpl = rng.choice(FRAMES)
            tpl = tpl.replace("{G}", rng.choice(GREETINGS)).replace("{TT}", rng.choice(TITLES_AFTER))
            tpl = tpl.replace("{S}", rng.choice(SIGNOFFS))
            tpl = tpl.replace("{EM}", "%s%d@%s.com" % (rng.choice(["zhang", "li", "wang", "hr", "info"]),
                                                      rng.randint(1, 999), rng.choice(["qq", "163", "corp"])))
            while "{LP}" in tpl:
                k = tpl.index("{LP}")
                tpl = tpl[:k] + "{P" + "}" + tpl[k + 4:]
            names = None
            if "{P}" in tpl and rng.random() < 0.1:
                # The same person again later in the text.
                first = src.name(rng)
                names = [first] + [first if rng.random() < 0.3 else src.name(rng) for _ in range(10)]
            if "Using" in tpl or "编写" in tpl or "约定了" in tpl or "译者" in tpl or "论文" in tpl \
                    or "邮件中" in tpl:
                names = [src.latin_name(rng) for _ in range(6)]
                if "译者" in tpl:
                    names[1] = src.chinese_name(rng)
            d.fill(tpl, src, rng, names)
        elif r < 0.75:
            for _ in range(rng.randint(1, 4)):
                role_line(src, rng, d)
        elif r < 0.85:
            # Greetings and titles after the name.
            nm = src.name(rng, latin=0.05)
            d.n(nm)
            d.t(rng.choice(GREETINGS + TITLES_AFTER + ["：", "说", "表示", "认为", "同意", "签字", "（签名）"]))
            d.fill(rng.choice(["{C}{C}。", "请查收附件。", "{W}，{C}。", ""]), src, rng)
        else:
            # Real prose around a name.
            p = rng.choice(src.prose)
            cut = rng.randint(0, len(p))
            d.t(p[:cut])
            d.fill(rng.choice(["，{P}说，", "（{P}）", "{P}", "，由{P}负责，", "，请联系{P}，"]), src, rng)
            d.t(p[cut:])
        d.t(rng.choice(["\n", "\n", "", "\n\n", "。"]))
    return d


def negative_doc(src, rng):
    d = Doc()
    for _ in range(rng.randint(1, 4)):
        if rng.random() < HARD["share"]:
            edge_hard_negative(src, rng, d, HARD["edges"])
            continue
        r = rng.random()
        if r < 0.4:
            negative_wide(src, rng, d)
            continue
        r = (r - 0.4) / 0.6
        if r < 0.5:
            d.fill(rng.choice(NEGATIVE_FRAMES), src, rng)
        elif r < 0.85:
            d.t(rng.choice(src.prose))
        else:
            d.fill(rng.choice(["{W}", "{W}{C}", "{L}", "{O}", "{C}{W}"]), src, rng)
        d.t(rng.choice(["\n", "", "。", "\n\n", " "]))
    return d


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--docs", type=int, default=60000)
    ap.add_argument("--out", required=True)
    ap.add_argument("--rare", type=float, default=0.0, help="share of given-name characters from the long tail")
    ap.add_argument("--hard", type=float, default=0.0,
                    help="share of clauses with names beside one-character words, titles, "
                         "made-up Latin surnames, and their look-alikes")
    ap.add_argument("--broad", type=float, default=0.0,
                    help="share of given-name characters drawn evenly from common characters")
    ap.add_argument("--english", type=float, default=0.0,
                    help="share of documents in English or mixed with English (gen_english.py)")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    src = Sources()
    if args.hard:
        HARD["share"] = args.hard
        HARD["edges"] = EdgeWords(src)
    if args.rare:
        src.given = WithRareGiven(src.given, rare_given(len(src.given.items)), args.rare)
    if args.broad:
        src.given = WithRareGiven(src.given, broad_given(), args.broad)
    english = None
    if args.english:
        import gen_english
        english = gen_english.Writer(rng, src.chinese_name, gen_english.english_prose())
    with open(args.out, "w", encoding="utf-8") as f:
        for i in range(args.docs):
            if english and rng.random() < args.english:
                d = english.doc(Doc(), rng.random() < 0.6)
            else:
                d = name_doc(src, rng) if rng.random() < 0.6 else negative_doc(src, rng)
            text = "".join(d.parts)
            f.write(json.dumps({"text": text, "spans": d.spans}, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
