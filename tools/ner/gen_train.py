"""Training documents for the NER model: many document kinds, names in every
position, and as many texts whose look-alikes are not names.

    /usr/bin/python3 tools/ner/gen_train.py --seed 1 --docs 60000 --out /tmp/ner_train.jsonl

Each line: {"text": ..., "spans": [[start, end], ...]} with character
positions of the person names.
"""
import argparse
import json
import random

from common import Sources, LATIN_NON_NAMES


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


def name_doc(src, rng):
    d = Doc()
    for _ in range(rng.randint(1, 4)):
        r = rng.random()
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
        r = rng.random()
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
    args = ap.parse_args()
    rng = random.Random(args.seed)
    src = Sources()
    with open(args.out, "w", encoding="utf-8") as f:
        for i in range(args.docs):
            d = name_doc(src, rng) if rng.random() < 0.6 else negative_doc(src, rng)
            text = "".join(d.parts)
            f.write(json.dumps({"text": text, "spans": d.spans}, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
