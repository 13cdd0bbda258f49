"""English letters, notices, certificates and credit lines with uncommon
given names and surnames, for the Latin-script Person scores of
score.py. Pools of names that share none: --pool tune for the set the
rules are tuned on, --pool held for a second set looked at while tuning
(half of its frames its own), --pool final, with names and frames of its
own, scored before the last changes, --pool last, written after them and
scored once, and --pool fresh, written before the name model was trained
on English text (gen_english.py shares no name with any pool) and never
tuned on.

    /usr/bin/python3 tools/ner/gen_letters.py --pool held --seed 71 --out /tmp/letters_held.jsonl

A span is a name's characters exactly: the whole name where it stands in
full, the surname alone after a title or where it is mentioned again.
Documents without names use capitalised words that are not names (teams,
departments, products, places) where names would stand.
"""
import argparse
import json
import random
import zlib

GIVEN = """Abebe Adaeze Adrienne Agnieszka Ailbhe Akosua Alaric Aldous Alejandro Alessia Alvaro Ambrose
Anouk Anselm Antoine Aoife Ariadne Arjun Armando Astrid Augustin Aurelio Barnaby Beatriz Benedikt
Bertrand Birgit Bjorn Bronwyn Caoimhe Casimir Cecilia Cedric Chiamaka Cillian Clemens Cormac Cosima
Dagmar Damaris Declan Delphine Demetrius Desmond Dmitri Dorothea Eamon Ebony Eero Efua Eleanor Elif
Emeka Emmerich Enzo Esperanza Eszter Eugenia Evander Fabian Fenella Fergus Filippa Finnegan Florian
Folasade Franziska Gaspard Gideon Giovanna Gisela Godfrey Gwendolyn Hamish Hanne Hartmut Hedda
Heloise Horatio Idris Ignatius Ilse Imogen Ines Ingrid Isidore Ivo Jacinta Jarrah Jasper Jovana
Juniper Kasimir Katalin Kazimierz Keziah Kwame Ladislav Lavinia Leander Leocadia Lorcan Lucasta
Ludovic Lysander Magnus Malachy Marisol Matthias Maximilian Meredith Mihail Mirela Niamh Nikolai
Norberto Obadiah Octavia Odile Olufemi Ondine Orla Oswin Pacifica Pernille Philippa Piers Quentin
Radomir Rafferty Ramona Reinhold Rosalind Rufus Saoirse Seraphina Severin Sigrid Silvano Solveig
Tabitha Tadeusz Tamsin Thaddeus Theodora Tiberius Torsten Ulrike Umberto Valentina Vesna Wilhelmina
Wolfgang Xanthe Ximena Yannick Yolanda Yusuf Zbigniew Zenobia Zoltan Zuzana Lyla Everette Rosamund
Cornelius Perpetua Benedetta Ottilie Leopold Anneliese Bartholomew Clementine Dashiell Evangeline""".split()

SURNAMES = """Abernathy Achterberg Adeyemi Agostini Ahlberg Albrecht Alcott Amundsen Anastasiou Arbuthnot
Aspinall Babington Bannerman Barraclough Bartholomew Bellweather Bergstrom Blackwood Bogdanovic
Bonnington Brannigan Breckenridge Brockhurst Calloway Castellanos Cavendish Chadwick Chamberlain
Cholmondeley Cipriani Colquhoun Crowther Dabrowski Dalrymple Delacroix Desrosiers Dimitriou
Donoghue Drummond Dunleavy Eberhardt Eckersley Elphinstone Esterhazy Etheridge Fairweather
Fanshawe Featherstone Fitzwilliam Galbraith Giordano Goldberg Greenhalgh Grimaldi Gutierrez
Haddington Halvorsen Hargreaves Hasselbeck Hawthorne Heathcote Hennessy Hollingsworth Horvath
Huxtable Iwasaki Jablonski Jankowski Kavanagh Kettering Kilbride Kowalczyk Kristiansen Lachance
Lambeth Lanford Leclerc Lindgren Llewellyn Lombardi Macallister Mackintosh Mahoney Marchbanks
Mastropietro Mcallister Mendelsohn Merriweather Montgomery Mortensen Nakamura Nightingale Nkemelu
Oberholzer Obi Odhiambo Ogunleye Olander Onwuachi Oppenheimer Ormsby Pankhurst Papadopoulos
Pemberton Pendergast Quarshie Radcliffe Rasmussen Ravenscroft Rowntree Rutherford Sandoval
Schiavone Sedgwick Shackleton Siddiqui Sinclair Somerville Stanislawski Strickland Sutherland
Szymanski Tennyson Thistlewood Trevelyan Tsakiris Uchenna Urquhart Vanderbilt Villanueva Wadsworth
Wainwright Warburton Wetherby Whitlock Wojcik Wolstenholme Yarborough Zabrowski Zielinski Zimmermann
Hammerlindl Mittelbach Abrahams Olson Lamport Kowalewski Vandermeer""".split()

NON_ASCII = ["Grätzer", "Schröder", "Müller", "Gödel", "Łukasiewicz", "Ødegaard", "Nuñez",
             "Fernández", "Björklund", "Dvořák", "Jäger", "Köhler", "Šimunović", "Ruiz-Gómez",
             "Sørensen", "Çelik", "Lefèvre", "Böhm", "Øverland", "Håkansson"]
NON_ASCII_GIVEN = ["José", "Zoë", "Renée", "Søren", "Jürgen", "Łucja", "Ángel", "Anaïs", "Håkon", "Chloé"]

# Surnames that are English words as well.
WORD_SURNAMES = ["Smith", "Brown", "Wolf", "White", "Green", "King", "Baker", "Fisher", "Hunter",
                 "Young", "Bell", "Stone", "Wood", "Hill", "Cook", "Price", "Rose", "Walker",
                 "Carpenter", "Mason", "Fox", "Lamb", "Marsh", "Bird", "Booth"]


# The final pool: names and frames that no tuning ever saw, for the figures
# reported.
FINAL_GIVEN = """Adewale Alasdair Amaranta Annika Apollonia Aurelie Bastiaan Berenike Caradoc Cressida
Dagny Dafydd Eberhard Eilidh Elspeth Emrys Eudora Fintan Gaia Gwilym Halina Hyacinth Ingeborg
Isolde Jolanta Kjell Leontine Lucius Mairead Marit Mirabel Nkechi Oisin Ottoline Peregrine Quilla
Rasmus Rhiannon Sabela Senna Sorcha Tancred Teodora Ulla Valdis Wendeline Wojciech Yevgenia
Zephyrine Zofia Ødger Élodie Åsa""".split()
FINAL_SURNAMES = """Achebe Ainsworth Balasubramanian Beauchamp Bickerstaff Coppersmith Culpepper Dunstable
Ellingworth Faulconbridge Gillespie Grosvenor Hathersage Ibbotson Jaramillo Killigrew Laurentius
Mbeki Nettleship Okonjo Pilkington Quennell Rotherham Saltonstall Tolliver Umfreville Verhoeven
Wigglesworth Xiradakis Youngblood Zawadzki Szczepański Gómez-Pastrana Vuković Ødegård Løvås Kühnel
Bernárdez Baker Fletcher Archer Moss Snow""".split()

FINAL_FRAMES = [
    "Dear {S},\n\nYour paper has been accepted.\n\nRegards,\n{N}\nProgramme Chair\n",
    "Hey {N}!\n\nAre we still on for Thursday?\n\n{N}\n",
    "From: {N}\nTo: {N}\nSubject: {H}\n\nPlease see the attached file.\n",
    "Prepared by: {N}\nApproved by: {N}\nDate: 12 May 2021\n",
    "For the attention of {N}, {T}.\n",
    "Yours truly,\n\n{N}\nTreasurer\n",
    "This letter confirms that {N} worked with us as an intern.\n",
    "Many thanks,\n{N}\n",
    "Contributors: {L}.\n",
    "Please send the signed form to {N} by Friday. {R} will countersign it.\n",
]
FINAL_EMPTY = [
    "From: {T}\nTo: All Staff\nSubject: {H}\n\nPlease read the attached {H}.\n",
    "Regards,\n{T}\n",
    "Prepared by: {T}\nApproved by: {T}\n",
    "Hey team!\n\nThe {H} in {W} starts soon.\n",
    "Many thanks,\n{T}\n",
]


# The pool written last and scored once, after every change: its names and
# frames were never looked at while tuning.
LAST_GIVEN = """Anastazja Bedelia Calliope Dervla Eirwen Fenwick Galen Hallvard Iolanthe Jorunn
Kallistrat Leofric Madoc Nanette Orsolya Primrose Quirin Radoslava Sindri Tiarnan Undine Vidar
Wenceslas Yseult Zaccheus Ágnes Émeric Øyvind""".split()
LAST_SURNAMES = """Aldersey Bramwell Cottingham Dewhurst Eversleigh Farquharson Gwynedd Hetherington
Ironside Jessop Kirkpatrick Lanyon Mablethorpe Nethercott Ogilvie Pettigrew Quayle Rainsford
Stapleton Tregarthen Uppington Vavasour Wetherall Yelverton Zouche Kaczmarczyk Nørgaard Šťastný
Grünewald-Koch Carter Bishop Hunt""".split()
LAST_FRAMES = [
    "Dear {N},\n\nPlease find enclosed the {H}.\n\nYours sincerely,\n\n{N}\n",
    "Hi {N},\nThanks for the update. I have copied {N} on this.\nBest,\n{N}\n",
    "To whom it may concern:\nI am pleased to recommend {N}, who worked in our {T} from {Y}.\n",
    "Signed on behalf of the company by {N}, Director.\n",
    "Acknowledgements: we thank {L} for many helpful discussions.\n",
    "Mr. {R} will arrive on Monday. Please ask Ms. {R} to meet him.\n",
    "Attendees: {L}\nMinutes taken by {N}\n",
    "Regards,\n{N}\n{T}\n",
]
LAST_EMPTY = [
    "Dear Valued Customer,\n\nThe {H} is enclosed.\n\nYours sincerely,\n\n{T}\n",
    "Attendees: {T}, {T}\nMinutes taken by {T}\n",
    "Signed on behalf of the company by {T}.\n",
    "Best,\n{T}\n",
]


# The pool written before the name model learnt English letters: names,
# frames and look-alikes of its own, with names where no word marks them.
FRESH_GIVEN = """Aghavni Bolesław Caelan Dorotea Eadric Faustyna Gethin Gunnhild Hesper Ifeoluwa
Jarmila Kalinda Lorelei Mstislav Naoise Oddny Quintus Radegund Siobhan Teofil Ursula Vasilisa
Wystan Xenia Zdenka Ágota Çağla Folke Hildur Isaura Jozafat Kunigunde Livia Mireille Nuala
Onuora Paloma Rozalia Svanhild Tobiah Wilfrid Yevdokia Zinaida Émilienne""".split()
FRESH_SURNAMES = """Abercromby Blenkinsop Dimbleby Entwistle Fotheringham Gorringe Higginbotham
Illingworth Jagielski Kerrigan Lisowski Mountjoy Nussbaum Ottaviani Penhaligon Quiroga Scarborough
Tattersall Underhill Winterbottom Yardley Zapata Okafor Mwangi Terziev Haugland Kovačević
Wróblewski Größmann Sjöberg Ibáñez Čapek Mészáros Doğan Lindqvist-Åberg Weaver Shepherd Thatcher
Glover""".split()
FRESH_WORD_SURNAMES = ["Weaver", "Shepherd", "Thatcher", "Glover"]
FRESH_FRAMES = [
    "Please send the completed form to {N} by Friday.\n",
    "{N} will present the results at the {H}.\n",
    "Who should we contact about the {H}?\n{N}\n",
    "Good afternoon {N},\n\nThe {H} was approved yesterday.\n\nAll the best,\n{N}\n",
    "The prize goes to {N} of the {T}.\n",
    "Speakers: {L}\n",
    "{S} signed the lease on behalf of the tenant. {R} keeps a copy.\n",
    "Photo: {N}\n",
    "Interview conducted by {N} with {N}.\n",
    "Copyright (c) {Y} {L}\n",
    "With best wishes,\n{N}\n{T}\n",
    "I spoke to {N} this morning and {R} agreed to review the {H}.\n",
]
FRESH_EMPTY = [
    "Please send the completed form to {T} by Friday.\n",
    "{T} will present the results at the {H}.\n",
    "Who should we contact about the {H}?\n{T}\n",
    "Good afternoon everyone,\n\nThe {H} was moved to {W}.\n\nAll the best,\n{T}\n",
    "Speakers: {T}, {T}\n",
    "Photo: {W}\n",
    "Copyright (c) {Y} {D}\n",
    "With best wishes,\n{T}\n",
    "I spoke to {T} this morning about {D}.\n",
]
FRESH_TEAMS = ["The Events Committee", "Procurement Office", "Student Services", "Legal Affairs",
               "The Grants Panel", "Research Computing", "Estates and Facilities", "The Pension Fund"]
FRESH_THINGS = ["Autumn Newsletter", "Budget Proposal", "Fire Drill", "Tenancy Agreement",
                "Staff Survey", "Winter Conference", "Expense Claim", "Parking Permit"]
FRESH_PLACES = ["Lake Geneva", "Silver Street", "Harbour View", "Queens Park", "North Wing",
                "Cedar Hall", "Elm Court", "Riverside Campus"]
FRESH_PRODUCTS = ["Zoom Rooms", "Slack Connect", "Oracle Database", "Firefox Nightly", "Dropbox Paper",
                  "Kindle Unlimited", "Xbox Live", "Outlook Mobile"]


def pool_of(word):
    return "tune" if zlib.crc32(word.encode()) % 2 == 0 else "held"


def pick(words, pool):
    return [w for w in words if pool_of(w) == pool]


# Words that stand where names could and are none.
TEAMS = ["The Support Team", "Customer Service", "Accounts Department", "Human Resources",
         "The Editorial Board", "Facilities Management", "The Admissions Office", "Quality Assurance",
         "Investor Relations", "The Billing Team"]
THINGS = ["Annual Report", "Quarterly Review", "Data Protection Policy", "Spring Catalogue",
          "Board Meeting", "Open Day", "Summer School", "Service Agreement", "Travel Policy",
          "Safety Manual", "Release Notes", "Style Guide"]
PLACES = ["New York", "San Francisco", "Cape Town", "Hong Kong", "Buenos Aires", "Salt Lake City",
          "Main Street", "Oxford Road", "Baker Street", "Kings Cross", "Green Park", "Rose Hill"]
PRODUCTS = ["Microsoft Word", "Google Chrome", "Adobe Reader", "Visual Studio", "Apple Music",
            "Amazon Web Services", "Red Hat", "Open Office", "Windows Server", "Active Directory"]

# {N} a full name; {S} a title and a surname (the span is the surname);
# {R} the surname of the last full name again; {L} a list of names;
# {T} a team; {H} a thing; {W} a place; {D} a product; {Y} a year;
# {NUM} a number.
COMMON_FRAMES = [
    "Dear {N},\n\nThank you for your letter of 3 March regarding the {H}. {R} will receive a reply within ten days.\n\nSincerely,\n{N}\n",
    "Hi {N},\n\nJust a reminder that the {H} starts at 9:30 in {W}.\n\nBest regards,\n{N}\n",
    "To whom it may concern,\n\nThis is to certify that {N}, holder of passport E{NUM}, has been employed by our company since {Y}.\n\n{N}\nHead of {T}\n",
    "If you have any questions, please contact {N} at the front desk.\n",
    "We regret to inform you that the account owner, {N}, has been notified of the change.\n",
    "{S} called yesterday about the {H}.\n",
    "Please ask {S} about it before Friday.\n",
    "Copyright {Y} {L}.\n",
    "Thanks to {L} for their comments on earlier drafts.\n",
    "Minutes of the {H}\nPresent: {L}\nApologies: {N}\n",
    "{S} wrote the first version; {R} later revised it.\n",
    "Kind regards,\n\n{N}\n{T}\n",
]

TUNE_FRAMES = [
    "Hello {N},\n\nYour order has shipped from {W}.\n\nThanks,\n{N}\n",
    "Yours sincerely,\n{N}\nDirector, {T}\n",
    "The meeting was chaired by {N}. {R} opened with a summary of the {H}.\n",
    "Author: {N}\nReviewed by {N}\n",
    "Written by {L}.\n",
]

HELD_FRAMES = [
    "Good morning {N},\n\nI am writing on behalf of {T} about the {H}.\n\nWarm regards,\n{N}\n",
    "Yours faithfully,\n\n{N}\nSecretary\n",
    "I, {N}, hereby declare that the information above is true.\nSigned: {N}\n",
    "Our new coordinator, {N}, joins us from {W}. {R} will look after the {H}.\n",
    "Cheers,\n{N}\n",
    "This certificate is awarded to {N} for completing the {H}.\n",
    "Edited by {L}. Cover design by {N}.\n",
    "For details, contact {N} ({D} support) or {N}.\n",
]

EMPTY_COMMON = [
    "Dear Customer,\n\nThank you for choosing {D}. The {H} is attached.\n\nSincerely,\n{T}\n",
    "Hi all,\n\nThe {H} has moved to {W}.\n\nBest regards,\n{T}\n",
    "Please contact {T} at the front desk.\n",
    "Copyright {Y} Free Software Foundation, Inc.\n",
    "The {H} covers {D} and {D}.\n",
    "Kind regards,\n\n{T}\n",
    "Thanks to everyone who came to the {H} in {W}.\n",
    "Mark the box and Sign Here before you Return the form to {T}.\n",
    "Will you Bill the client for the {H}? Grace period ends in May.\n",
]

EMPTY_TUNE = ["Hello team,\n\nThe {H} is ready for review.\n\nThanks,\n{T}\n",
              "Chapter {NUM}: {H}\nSection {NUM}. Running {D} on {D}\n"]
EMPTY_HELD = ["Good morning,\n\nThe {H} for {W} is now online.\n\nWarm regards,\n{T}\n",
              "Table {NUM}. {H} by Region\nNorth America, Western Europe, South East Asia\n"]


class Doc:
    def __init__(self):
        self.text = ""
        self.spans = []

    def put(self, value, span=True):
        if span:
            self.spans.append((len(self.text), len(self.text) + len(value)))
        self.text += value


class Names:
    def __init__(self, pool, rng):
        self.rng = rng
        self.last_surname = None
        if pool == "fresh":
            self.given = FRESH_GIVEN
            self.surnames = [w for w in FRESH_SURNAMES if w.isascii() and w not in FRESH_WORD_SURNAMES]
            self.non_ascii = [w for w in FRESH_SURNAMES if not w.isascii()]
            self.word_surnames = FRESH_WORD_SURNAMES
            return
        if pool == "last":
            self.given = LAST_GIVEN
            self.surnames = [w for w in LAST_SURNAMES if w.isascii() and w not in ("Carter", "Bishop", "Hunt")]
            self.non_ascii = [w for w in LAST_SURNAMES if not w.isascii()]
            self.word_surnames = ["Carter", "Bishop", "Hunt"]
            return
        if pool == "final":
            self.given = FINAL_GIVEN
            self.surnames = [w for w in FINAL_SURNAMES if w.isascii() and w not in WORD_SURNAMES]
            self.non_ascii = [w for w in FINAL_SURNAMES if not w.isascii()]
            self.word_surnames = [w for w in FINAL_SURNAMES if w in ("Baker", "Fletcher", "Archer", "Moss", "Snow")]
            return
        self.given = pick(GIVEN, pool) + pick(NON_ASCII_GIVEN, pool)
        self.surnames = pick(SURNAMES, pool)
        self.non_ascii = pick(NON_ASCII, pool)
        self.word_surnames = pick(WORD_SURNAMES, pool)

    def surname(self):
        r = self.rng.random()
        if r < 0.15:
            return self.rng.choice(self.non_ascii)
        if r < 0.25:
            a, b = self.rng.sample(self.surnames, 2)
            return a + "-" + b
        if r < 0.35:
            return self.rng.choice(self.word_surnames)
        return self.rng.choice(self.surnames)

    def full(self):
        """A name and where its surname begins."""
        g = self.rng.choice(self.given)
        s = self.surname()
        r = self.rng.random()
        if r < 0.12:
            first = g + " " + self.rng.choice("ABCDEFGHJKLMNPRSTW") + "."
        elif r < 0.2:
            first = g[0] + "." + self.rng.choice("ABCDEFGHJKLMNPRSTW") + "."
        elif r < 0.26:
            first = g[0] + "."
        else:
            first = g
        self.last_surname = s
        return first + " " + s


WORDS = {"T": TEAMS, "H": THINGS, "W": PLACES, "D": PRODUCTS}


def fill_doc(doc, frame, names, rng):
    i = 0
    while i < len(frame):
        if frame[i] != "{":
            doc.put(frame[i], False)
            i += 1
            continue
        j = frame.index("}", i)
        key = frame[i + 1:j]
        i = j + 1
        if key == "N":
            doc.put(names.full())
        elif key == "S":
            doc.put(rng.choice(["Mr. ", "Mrs. ", "Ms. ", "Dr. ", "Prof. ", "Dr "]), False)
            s = names.surname()
            names.last_surname = s
            doc.put(s)
        elif key == "R":
            doc.put(names.last_surname or names.surname())
        elif key == "L":
            count = rng.choice([2, 3, 3, 4])
            for k in range(count):
                if k > 0:
                    last = k == count - 1
                    doc.put(rng.choice([", and ", " and "]) if last else ", ", False)
                doc.put(names.full())
        elif key == "T":
            doc.put(rng.choice(WORDS["T"]), False)
        elif key == "H":
            doc.put(rng.choice(WORDS["H"]), False)
        elif key == "W":
            doc.put(rng.choice(WORDS["W"]), False)
        elif key == "D":
            doc.put(rng.choice(WORDS["D"]), False)
        elif key == "Y":
            y = rng.randint(1985, 2025)
            doc.put(str(y) if rng.random() < 0.7 else "%d-%d" % (y - rng.randint(2, 9), y % 10), False)
        elif key == "NUM":
            doc.put(str(rng.randint(1000000, 99999999)), False)
        else:
            raise KeyError(key)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pool", choices=["tune", "held", "final", "last", "fresh"], required=True)
    ap.add_argument("--seed", type=int, default=71)
    ap.add_argument("--docs", type=int, default=400)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    names = Names(args.pool, rng)
    frames = COMMON_FRAMES + (TUNE_FRAMES if args.pool == "tune" else HELD_FRAMES)
    empty = EMPTY_COMMON + (EMPTY_TUNE if args.pool == "tune" else EMPTY_HELD)
    if args.pool == "final":
        frames, empty = FINAL_FRAMES, FINAL_EMPTY
    if args.pool == "last":
        frames, empty = LAST_FRAMES, LAST_EMPTY
    if args.pool == "fresh":
        frames, empty = FRESH_FRAMES, FRESH_EMPTY
        WORDS.update(T=FRESH_TEAMS, H=FRESH_THINGS, W=FRESH_PLACES, D=FRESH_PRODUCTS)
    count = 0
    with open(args.out, "w", encoding="utf-8") as f:
        for _ in range(args.docs):
            d = Doc()
            for _ in range(rng.randint(1, 3)):
                fill_doc(d, rng.choice(frames), names, rng)
                d.put("\n", False)
            count += len(d.spans)
            f.write(json.dumps({"text": d.text, "spans": d.spans}, ensure_ascii=False) + "\n")
        for _ in range(args.docs // 2):
            d = Doc()
            for _ in range(rng.randint(1, 3)):
                fill_doc(d, rng.choice(empty), names, rng)
                d.put("\n", False)
            f.write(json.dumps({"text": d.text, "spans": []}, ensure_ascii=False) + "\n")
    print("names", count)


if __name__ == "__main__":
    main()
