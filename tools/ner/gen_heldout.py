"""The held-out set: documents written by other sentence frames than the
training generator's, 500 with person names (at least 2,000 in all) and 500
without any.

    /usr/bin/python3 tools/ner/gen_heldout.py --seed 20261215 --out /tmp/ner_heldout.jsonl

Latin surnames come from a list the training data never used.
"""
import argparse
import json
import random

from common import Sources, LATIN_GIVEN

HELDOUT_LATIN_SURNAMES = ["Hoffmann", "Lindqvist", "Okafor", "Brennan", "Castillo", "Duvall",
                          "Fairbanks", "Gallagher", "Holloway", "Ingram", "Jorgensen", "Kessler",
                          "Lockwood", "Marchetti", "Navarro", "Ostrowski", "Prescott", "Quinlan",
                          "Ramsey", "Sorensen", "Thornton", "Underwood", "Vasquez", "Whitaker"]


class Doc:
    def __init__(self):
        self.text = ""
        self.spans = []

    def add(self, template, fill):
        """{P} is a name; other {X} slots are filled by fill(X)."""
        i = 0
        while i < len(template):
            if template[i] == "{":
                j = template.index("}", i)
                key = template[i + 1:j]
                value = fill(key)
                if key in ("P", "LP"):
                    self.spans.append((len(self.text), len(self.text) + len(value)))
                self.text += value
                i = j + 1
            else:
                self.text += template[i]
                i += 1


# Frames of the held-out documents; none is a frame of the training generator.
NAME_FRAMES = [
    "{ORG}\n刑事裁定书\n公诉机关{PLACE}人民检察院。\n被告人{P}，{NUM}年出生于{PLACE}。\n辩护人{P}，{ORG}律师。\n",
    "合议庭成员：审判长{P}、审判员{P}、审判员{P}。本裁定为终审裁定。\n法官助理{P}  书记员{P}\n",
    "本案由审判员{P}独任审理，书记员{P}担任记录。\n",
    "房屋买卖合同\n出卖人：{P}（身份证号码见附件）\n买受人：{P}\n居间方：{ORG}，经纪人{P}。\n",
    "授权委托书\n委托人{P}现委托{P}为我的代理人，代为办理{WORD}手续。\n委托人签字：{P}\n",
    "保险理赔申请书\n被保险人{P}在{DATE}发生意外，现由其配偶{P}代为申请。\n",
    "{P}同学：\n    恭喜你被我校{WORD}专业录取，请于{DATE}前报到。辅导员{P}老师将与你联系。\n",
    "{P}老师好，我是{P}的家长，孩子今天{WORD}，想请假一天。\n",
    "Hi {P}，周会改到{DATE}了，{P}和{P}也参加。\n",
    "{P}：\n    来信收悉。你提到的{WORD}问题，我已转给{P}处理。\n    {P}\n    {DATE}\n",
    "报销单\n报销人：{P}\n部门负责人：{P}\n财务审核：{P}\n出纳：{P}\n金额：{MONEY}\n",
    "工资条 {DATE}\n{P}  基本工资 {MONEY}  绩效 {MONEY}\n{P}  基本工资 {MONEY}  绩效 {MONEY}\n",
    "{P}\t{PLACE}\t{PHONE}\n{P}\t{PLACE}\t{PHONE}\n{P}\t{PLACE}\t{PHONE}\n",
    "出院小结\n{P}，男，{NUM}岁，因{WORD}入院。住院期间由{P}医生主管，{P}护士长护理。\n",
    "处方笺\n科别：内科  姓名 {P}  医师 {P}  药师 {P}\n",
    "接警记录：{DATE}，群众{P}报警称其邻居{P}在{PLACE}{WORD}。出警民警{P}、{P}。\n",
    "{P}（{NUM}岁）系本案证人，其证言与{P}的陈述一致。\n",
    "{P} 10:21\n明早{PLACE}见？\n{P} 10:23\n好，我叫上{P}\n",
    "群公告：请{P}、{P}两位同事在{DATE}前提交{WORD}材料，有问题找{P}。\n",
    "会议记录\n与会：{P}（主持）、{P}、{P}、{P}\n会上{P}提出{WORD}方案，{P}补充了意见。\n",
    "{P}代表{ORG}发言。随后{P}介绍了{WORD}的情况。\n",
    "昨天下午，{P}带着女儿{P}去{PLACE}看望了老朋友{P}。\n",
    "在{P}的建议下，团队调整了{WORD}。{P}对此表示认可。\n",
    "这是{P}第一次来{PLACE}，接待他的是{ORG}的{P}。\n",
    "物业通知：{NUM}号楼业主{P}家漏水，请楼下住户{P}留意。物业管家{P}。\n",
    "收货人{P}，电话{PHONE}，地址{PLACE}。\n",
    "快递员{P}已揽件，预计{DATE}送达，签收人{P}。\n",
    "参考文献\n[{NUM}] {LP}, {LP}. A study of {EN}. {DATE}.\n",
    "{LP} 提出了这个算法，后来 {LP} 做了改进。\n",
    "致谢：感谢 {LP} 提供测试数据，感谢{P}审阅初稿。\n",
    "{P}、{P}、{P}、{P}（按姓氏笔画排序）\n",
    "主办单位联系人：{P} {PHONE}；协办单位联系人：{P} {PHONE}\n",
    "{P}先生/{P}女士：您的订单已发货。\n",
]

EMPTY_FRAMES = [
    "{ORG}关于{WORD}的公告\n根据有关规定，现将{WORD}事项公告如下。\n",
    "{PLACE}今日{WORD}，气温{NUM}度，{WORD}。\n",
    "{WORD}和{WORD}是{WORD}的重要组成部分。\n",
    "第{NUM}条 {WORD}应当遵守{WORD}的规定。\n",
    "{ORG}于{DATE}在{PLACE}召开{WORD}会议。\n",
    "产品名称\t规格\t数量\n{WORD}\t{NUM}ml\t{NUM}\n{WORD}\t{NUM}g\t{NUM}\n",
    "本合同自双方签字盖章之日起生效，一式{NUM}份。\n",
    "审判长、审判员和书记员依法组成合议庭。\n",
    "{LOOK}{WORD}，{LOOK}。\n",
    "大家都{LOOK}地说，{WORD}很{LOOK}。\n",
    "经营范围：{WORD}、{WORD}、{WORD}。\n",
    "{PROSE}\n",
    "{PROSE}{PROSE}\n",
    "请使用 {EN} 打开 {EN} 文件。\n",
    "收款单位：{ORG}\n开户银行：{ORG}\n",
    "{PLACE}{WORD}{LOOK}，{ORG}{WORD}。\n",
    "联系电话：{PHONE}（工作日{NUM}点后）\n",
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, default=20261215)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    src = Sources()

    def latin():
        g = rng.choice(LATIN_GIVEN).capitalize()
        s = rng.choice(HELDOUT_LATIN_SURNAMES)
        return g + " " + s if rng.random() < 0.7 else g[0] + ". " + s

    def fill(key):
        if key == "P":
            return src.chinese_name(rng)
        if key == "LP":
            return latin()
        if key == "ORG":
            return src.orgs.draw(rng)
        if key == "PLACE":
            return src.places.draw(rng)
        if key == "WORD":
            return src.common.draw(rng)
        if key == "LOOK":
            return src.lookalikes.draw(rng)
        if key == "DATE":
            return "%d-%02d-%02d" % (rng.randint(2000, 2026), rng.randint(1, 12), rng.randint(1, 28))
        if key == "MONEY":
            return "%.2f" % (rng.random() * 20000)
        if key == "PHONE":
            return "0%d-%d" % (rng.randint(10, 999), rng.randint(1000000, 99999999))
        if key == "NUM":
            return str(rng.randint(1, 80))
        if key == "EN":
            return rng.choice(["Linux", "GNU Emacs", "Python", "Excel", "the kernel", "OpenSSL", "TCP"])
        if key == "PROSE":
            return rng.choice(src.prose)
        raise KeyError(key)

    with open(args.out, "w", encoding="utf-8") as f:
        names = 0
        for i in range(500):
            d = Doc()
            while len(d.spans) < 4 or rng.random() < 0.3:
                d.add(rng.choice(NAME_FRAMES), fill)
            names += len(d.spans)
            f.write(json.dumps({"text": d.text, "spans": d.spans}, ensure_ascii=False) + "\n")
        for i in range(500):
            d = Doc()
            for _ in range(rng.randint(1, 4)):
                d.add(rng.choice(EMPTY_FRAMES), fill)
            f.write(json.dumps({"text": d.text, "spans": []}, ensure_ascii=False) + "\n")
    print("names", names)


if __name__ == "__main__":
    main()
