"""English and mixed Chinese-English training documents for the name model:
letters, notices, certificates, credit and copyright lines, e-mails and
Chinese documents with Latin names, with given names and surnames of many
languages (listed and built from syllables, hyphenated, with initials and
with letters of Latin-1 and Latin Extended-A), in every place a name stands,
also where no word marks it (send the form to X by Friday, a name alone
under a question), and as many documents whose look-alikes (teams,
products, places, months, capitalised English words) stand in those places.

gen_train.py --english F draws a share F of its documents from here. No
name here is a name of a gen_letters.py pool (checked when this loads), so
those pools stay held out.
"""
import glob
import gettext
import re

import gen_letters
from common import LATIN_SURNAMES

GIVEN = """Abigail Adebayo Adelheid Adriaan Afonso Agathe Aiyana Akira Alastair Albin Aleksandra
Alfonsina Alima Alistair Alois Amadou Amalia Ambrogio Amina Anatol Andrei Angharad Aniela Annunziata
Anselma Antonin Apolline Arvid Asha Audun Augusta Aurora Avraham Ayodele Balthasar Baptiste Basia
Beatrix Benno Berit Blaise Bogdan Bohumil Branwen Brigida Bruno Caius Camilla Candela Carsten
Catalina Celestine Chidi Chinwe Cian Cinzia Ciril Concetta Cordelia Corentin Crispin Cyprian Dalia
Darragh Dawit Deirdre Dieter Dimitra Dinah Domenico Dragan Duarte Dunja Edmund Edwina Egon Eilonwy
Ekaterina Eldrid Elian Eliska Elodie Emiliano Emmanuelle Enid Eoin Ephraim Erasmus Ermengarde Esme
Ethelred Eulalia Evadne Ezekiel Fabrizio Fadila Faramond Felicity Ferdinand Fiadh Filomena Flavia
Florentyna Fridtjof Gabor Gaetano Genoveva Gerlinde Gertrud Ghislaine Gilberto Giulietta Gorm Gregor
Griselda Guadalupe Gunther Gwenllian Hadley Halldor Harriet Hedvig Heinrich Henrike Hermione Hilarion
Hippolyta Honoria Hrafn Humphrey Ignacio Ilaria Imre Ingolf Iolo Irmgard Isabeau Ismay Ivana Jadwiga
Jakub Jaroslav Jemima Jerzy Joaquim Jocasta Jonas Josephine Judith Jurgis Justyna Kamau Karolina
Kasia Kerensa Kilian Kirsten Klaudia Konrad Kristof Lachlan Laszlo Laurentia Leocadio Leokadia Lieselotte
Linnea Lisandro Lovisa Luca Ludmila Lujza Macha Maelle Mafalda Magdalena Malgorzata Manfred Marcelina
Margit Marthe Mateusz Maximiliane Melchior Melisande Mikolaj Milena Miroslav Modesta Morwenna Nadia
Nasrin Nathaniel Nerys Niccolo Nikola Ninian Noemi Norbert Oddvar Odette Olamide Olwen Onofrio
Orlaith Osric Otakar Ottavio Pascaline Patrik Pavla Pelagia Petronella Pia Piotr Prospero Radka
Raimund Reinhild Remigius Rhodri Rolf Romilly Rosalba Rudolf Ruadhan Sabina Salome Saskia Sebastiano
Seamus Segolene Sibylla Sidonie Sigismund Siv Stanislava Sunniva Svetlana Tadgh Taliesin Teodoro
Thekla Theodoric Tomasz Tove Tristram Ulf Ulrich Urszula Valerian Vasco Venetia Veronika Vilhelm
Vincenza Vitus Wanda Wenzel Wiebke Winifred Xaver Yaroslava Yvette Zacharias Zeno Zsofia Zygmunt
Chukwuemeka Oluwaseun Nnamdi Temitope Kofi Yaw Ama Nkosana Thandiwe Tendai Wanjiru Kiplagat
Anand Priya Rohan Kavya Arvind Meenakshi Hiroshi Yuki Takumi Sakura Minh Linh Thanh Jae Soo Ji""".split()

SURNAMES = """Abbate Ackroyd Adjei Ahlqvist Aitken Alderete Almquist Amberley Anderegg Antonelli Appleyard
Arkwright Arrowsmith Asante Atherton Aucoin Ballantyne Barnstaple Basford Battersby Beaumont Beckwith
Belmonte Berenger Bertolini Bexley Bickford Birkett Blakemore Bodkin Borowski Bosworth Bracewell
Brandauer Brightwell Brinkmann Broadbent Brzezinski Buckland Burkhardt Cadogan Caldicott Calvert
Capaldi Carrasco Cartwright Castiglione Chappell Chatterton Chisholm Clitheroe Coggeshall Colville
Conte Corbett Cranfield Crisp Cuthbertson Czerwinski Dallimore Darwent Davenport Delahunt Demetriadis
Derbyshire Dillinger Dobrowolski Dorrington Dowling Duchesne Dumbleton Eastwood Efimov Ellerby
Ellsworth Emmerson Engelhardt Esposito Everard Falconer Fanucci Farrimond Ferrabee Finchley
Fitzgerald Flanagan Fogarty Forsythe Frobisher Fuentes Gallacher Garibaldi Gaskell Gilchrist Gladwell
Goodfellow Gottlieb Grabowski Greaves Gregorovich Grenville Guthrie Habermann Haldane Hallworth
Hargrove Harrington Hatherley Hawksworth Heffernan Helmsley Henshaw Hereford Hirschfeld Hobday
Holbrook Hornsby Houghton Hufnagel Hutchinson Ingleby Isherwood Jablonka Jardine Jeffcoat Jorgensen
Kaminski Keighley Kendrick Kinsella Kirkwood Knatchbull Kohlberg Koslowski Krasinski Kuznetsov
Lachlan Lancaster Langridge Larkin Latimer Leighton Lennox Lichtenberg Livingstone Loughran
Lowenthal Lundqvist Macaulay Maddox Magnusson Malinowski Mansfield Marchetti Markovic Massingham
Mattingly Mayhew McCloskey McGillivray Mellanby Merriman Micklethwaite Milanesi Moncrieff Montague
Mulcahy Murchison Nakagawa Naylor Nesbitt Newcombe Nicolaides Nordstrom Northcott Novotny Nowicki
Oakeshott Ochoa Okonkwo Oldfield Oliveira Ormerod Osborne Ostrowski Pacheco Palliser Pargeter
Pasternak Peacocke Pellegrini Penrose Petrakis Pickering Pinkerton Plunkett Pomeroy Postlethwaite
Prendergast Pritchard Quartermaine Quimby Raikes Ramsbottom Ravensworth Redgrave Reinhardt Ricciardi
Ridgeway Rockwell Romanowski Rosenthal Rothwell Rushworth Sacheverell Salisbury Santangelo Satterthwaite
Scholefield Schwarzkopf Seabrook Sheringham Shillingford Silvestri Skelton Slingsby Smallwood
Southgate Spellman Stainforth Standish Stockdale Stroud Sturgess Summerfield Swinburne Tallis Tankersley
Thackeray Thornbury Tillotson Townsend Tremayne Trowbridge Tuckwell Tyndale Ulbricht Underwood
Vandeleur Vasquez Venables Villiers Vogelsang Waddington Wakefield Walmsley Waterhouse Wedgwood
Westbrook Whiteley Wickham Wilberforce Winstanley Witherspoon Woodhouse Wormald Wyndham Yeardley
Zamoyski Zanetti Zeller Adeleke Babatunde Chukwu Eze Nwosu Olatunji Mensah Boateng Kariuki Otieno
Banerjee Chaudhry Deshpande Iyer Krishnan Mukherjee Raghunathan Venkataraman Yamamoto Fujiwara
Takahashi Kobayashi Tran Pham Hoang Park Choi Jung Lim""".split()

NON_ASCII_GIVEN = """Ærin Åke Ansgård Bartłomiej Björn Cécile Dániel Elżbieta Émile Frédérique Gülay
Hélène Iñaki Jérôme Kristóf Léa Małgorzata Nóra Océane Pål Quitéria Raphaël Ségolène Tomáš Uxío
Václav Wałęsa Zoé Ömer Øystein Þóra Jiří Radosław Stéphane Mikuláš Ljubomír""".split()
NON_ASCII_SURNAMES = """Ångström Bäckström Çakır Dąbrowska Eötvös Förster Gößling Hämäläinen 
Järvinen Kühn Lévesque Möller Nyström Öztürk Pérez-Ollé Quiñones Rózsa Søgaard Tůma Ulrychová
Vélez Wójcik Žáček Østergaard Strömberg Hernández Løkke Brzęczyszczykiewicz Ferraz-Gonçalves
Szabó Nováková Kraljević Dušek Gärtner Schütz Bérubé Lemaître Mørch Piątek""".split()

# Surnames that are English words too, and given names that are.
WORD_SURNAMES = """Cooper Turner Porter Butler Gardner Draper Potter Sawyer Tanner Knight Lord Bond Church
Ford Field Wells Banks Page Rice Lane Cross Frost Hart Dyer Webb Reed Steel Sharp Swift Long Black
Gray Brook Heath Noble Crane Finch Drake Hawk Pike Salmon Hay Fairchild Goodwin Summer Winter""".split()
WORD_GIVEN = """Hope Faith Joy Amber Hazel Violet Olive Jade Ivy Pearl Summer Autumn Dawn April June
Heather Brook Rowan Sky Sterling Chase Austin Rusty Skip""".split()

PARTICLES = ["van", "van der", "von", "de", "de la", "del", "di", "da", "dos", "ter", "bin", "al"]
PINYIN_SURNAMES = ["Wang", "Li", "Zhang", "Liu", "Chen", "Yang", "Huang", "Zhao", "Wu", "Zhou", "Xu",
                   "Sun", "Ma", "Zhu", "Hu", "Guo", "He", "Lin", "Luo", "Zheng", "Xie", "Tang"]
PINYIN_GIVEN = ["Wei", "Fang", "Xiaoming", "Jing", "Lei", "Yan", "Hui", "Jun", "Tao", "Min", "Qiang",
                "Xiuying", "Jianhua", "Yuting", "Haoran", "Zihan", "Mengyao", "Shuang", "Yifan", "Kai"]

# Name parts built from syllables in several languages' manner, so that a
# name is read by where it stands and by its shape, not from a list.
STYLES = [
    (["b", "br", "c", "ch", "d", "dr", "f", "g", "gr", "h", "k", "l", "m", "n", "p", "r", "s", "sh", "st",
      "t", "th", "tr", "w", "wh", ""], ["a", "e", "i", "o", "u", "ea", "ai", "ou", "y"],
     ["", "n", "r", "l", "s", "t", "m", "ck", "rd", "nd", "ll", "th"],
     ["son", "ton", "ley", "ham", "well", "field", "worth", "by", "ford", "wood", "more", "shaw", "croft"]),
    (["b", "br", "d", "g", "h", "k", "kr", "l", "m", "n", "p", "r", "s", "sch", "st", "t", "v", "w", "z"],
     ["a", "e", "i", "o", "u", "ei", "au", "ie"], ["", "n", "r", "l", "s", "t", "m", "ch", "ck", "nd"],
     ["mann", "hofer", "bauer", "stein", "feld", "meyer", "berger", "hardt", "inger", "ler", "rich"]),
    (["b", "br", "ch", "d", "dr", "g", "k", "kr", "l", "m", "n", "p", "r", "s", "sz", "t", "w", "z", "zh"],
     ["a", "e", "i", "o", "u", "y", "ie"], ["", "n", "r", "l", "s", "t", "m", "sz", "cz"],
     ["ski", "ska", "wicz", "ovic", "enko", "chuk", "ov", "ova", "ev", "ak", "ek", "insky", "ic"]),
    (["b", "c", "d", "f", "g", "l", "m", "n", "p", "r", "s", "t", "v", "z", "ch", "gu"],
     ["a", "e", "i", "o", "u", "ia", "io"], ["", "n", "r", "l", "s", "nt", "rr", "ll", "tt"],
     ["ini", "etti", "ello", "ez", "ado", "ano", "eira", "ucci", "one", "ardo", "aro", "ales"]),
    (["b", "d", "f", "g", "h", "k", "l", "m", "n", "r", "s", "t", "v", "sk", "sv", "h", "j"],
     ["a", "e", "i", "o", "u", "y", "aa", "ei"], ["", "n", "r", "l", "s", "t", "m", "rd", "ng"],
     ["sson", "sen", "dottir", "strom", "lund", "berg", "gaard", "vik", "dal", "heim", "holm"]),
    (["", "b", "ch", "d", "g", "k", "l", "m", "n", "nk", "ny", "o", "s", "t", "w", "y", "ad", "ol"],
     ["a", "e", "i", "o", "u"], ["", "", "", "n", "m"],
     ["mi", "nde", "lu", "ko", "ye", "wa", "tunde", "nna", "chi", "zi", "we", "eke", "ola"]),
]
GIVEN_ENDS = ["a", "o", "ia", "us", "el", "in", "ine", "ette", "on", "ard", "ric", "wyn", "ela", "ius",
              "an", "ek", "ka", "iel", "ina", "ard", "mund", "hild", "ild", "ov", "i", "e"]
ACCENTS = {"a": "áäåàâą", "e": "éèëêěę", "i": "íïî", "o": "óöøôő", "u": "úüůű", "c": "čćç", "s": "šśş",
           "z": "žźż", "n": "ñń", "l": "ł", "r": "ř", "g": "ğ", "y": "ý"}


def _letter_pool_names():
    g = gen_letters
    words = (g.GIVEN + g.SURNAMES + g.NON_ASCII + g.NON_ASCII_GIVEN + g.WORD_SURNAMES + g.FINAL_GIVEN +
             g.FINAL_SURNAMES + g.LAST_GIVEN + g.LAST_SURNAMES + g.FRESH_GIVEN + g.FRESH_SURNAMES +
             g.FRESH_WORD_SURNAMES)
    out = set()
    for w in words:
        out.add(w.lower())
        out.update(part.lower() for part in w.split("-"))
    return out


HELD_OUT = _letter_pool_names()
_SHARED = {w for w in GIVEN + SURNAMES + NON_ASCII_GIVEN + NON_ASCII_SURNAMES + WORD_SURNAMES + WORD_GIVEN
           + PINYIN_SURNAMES + PINYIN_GIVEN
           for w in [w.lower()] + [p.lower() for p in w.split("-")] if w in HELD_OUT}
assert not _SHARED, "names of the held-out letter pools: %s" % sorted(_SHARED)
# The Latin surnames of the Chinese documents, less those of the pools.
OLD_SURNAMES = [w.capitalize() for w in LATIN_SURNAMES if w not in HELD_OUT]

# Capitalised words and phrases that stand where names could and are none.
TEAMS = ["Payroll Services", "The Help Desk", "Member Services", "Corporate Communications",
         "The Finance Office", "Technical Support", "The Marketing Team", "Internal Audit",
         "The Registry", "Customer Care", "The Board of Trustees", "Risk and Compliance",
         "The Night Shift", "Regional Sales", "The Planning Committee", "Graduate School",
         "Accounts Payable", "The Press Office", "Operations", "Security", "Reception", "Management"]
ORGS = ["Northwind Traders", "Acme Holdings Ltd", "Bluebird Logistics", "Harbor Freight Co.",
        "Sterling Insurance", "Summit Partners LLP", "Pacific Rim Imports", "Evergreen Bank",
        "Lakeside Dental", "Crown Estates", "Union Pacific", "Royal Mail", "Free Software Foundation",
        "The Debian Project", "Apache Software Foundation", "Mozilla Foundation", "Red Cross"]
PRODUCTS = ["Microsoft Teams", "Google Drive", "Adobe Acrobat", "Visual Basic", "Apple Pay", "Safari",
            "Internet Explorer", "Excel Online", "Linux Mint", "Raspberry Pi", "PowerPoint", "OpenSSL",
            "GNU Emacs", "Emacs Lisp", "Perl", "Python", "Ruby", "Go", "Rust", "Java Runtime", "X Window System",
            "Bash", "Vim", "LibreOffice Calc", "Git", "SQLite", "PostgreSQL", "Node.js", "Windows Update"]
PLACES = ["London", "Paris", "Berlin", "Madrid", "Toronto", "Sydney", "Dublin", "Edinburgh", "Vienna",
          "Lisbon", "Boston", "Chicago", "Mexico City", "Rio de Janeiro", "Nairobi", "Singapore",
          "High Street", "Church Lane", "Victoria Road", "Park Avenue", "Market Square", "Station Road",
          "Westminster", "Manhattan", "Bay Area", "Silicon Valley", "East Anglia", "New England",
          "Hong Kong", "Kowloon", "Wan Chai", "Sha Tin", "Tai Po", "Kuala Lumpur", "Ho Chi Minh City",
          "Chiang Mai", "Da Nang", "Xi'an", "Nan Chang", "Lin Shan Road", "Zhong Shan Park", "Sun Yat-sen Street",
          "North America", "South America", "Latin America", "Western Europe", "Eastern Europe", "South East Asia",
          "Middle East", "Central Asia", "New Zealand", "Saudi Arabia", "Costa Rica", "Puerto Rico", "Sri Lanka",
          "San Diego", "San Jose", "Los Angeles", "Santa Clara", "Santa Monica", "Las Vegas", "Baton Rouge",
          "Fort Worth", "Palo Alto", "Mountain View", "Cupertino", "Redmond", "Zurich", "Geneva", "Helsinki",
          "Oslo", "Reykjavik", "Bratislava", "Ljubljana", "Tallinn", "Vilnius", "Sofia", "Valletta", "Lagos",
          "Accra", "Kampala", "Addis Ababa", "Montevideo", "Asuncion", "Bogota", "Quito", "Lima"]
MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September",
          "October", "November", "December"]
DAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]
CAPITAL_WORDS = ["Please", "Thanks", "Regards", "Note", "Warning", "Important", "Urgent", "Reminder",
                 "Everyone", "All", "Team", "Colleagues", "Customer", "Sir or Madam", "Madam", "Sir",
                 "Friends", "Members", "Students", "Parents", "Applicant", "Participant", "Guest",
                 "Annual Leave", "Sick Pay", "General Manager", "Chief Executive", "Head of Sales",
                 "Open Source", "Public Domain", "Terms and Conditions", "Privacy Notice",
                 "Table of Contents", "See Also", "Bug Reports", "Exit Status", "Environment",
                 "Description", "Synopsis", "Options", "Examples", "Files", "Notes", "History",
                 "Mark", "Bill", "Will", "Grace", "Rose", "Frank", "Pat", "Max", "Sandy", "Dawn", "Sky"]
THINGS = ["Annual Review", "Holiday Schedule", "Training Course", "Budget Report", "Safety Audit",
          "Client Survey", "Product Launch", "Board Minutes", "Insurance Claim", "Lease Renewal",
          "Conference Call", "Travel Request", "Performance Review", "Office Move", "Project Plan",
          "Tax Return", "Welcome Pack", "Staff Handbook", "Invoice", "contract", "proposal", "report"]
ROLES = ["Director", "Head of Operations", "Senior Lecturer", "Office Manager", "Chief Financial Officer",
         "Project Coordinator", "Account Manager", "HR Business Partner", "Principal", "Secretary",
         "Treasurer", "Chair", "Registrar", "Managing Editor", "Lead Engineer", "Consultant", "Notary Public",
         "Dean of Students", "Vice President, Sales", "Clinical Nurse Specialist"]
TITLES = ["Mr. ", "Mrs. ", "Ms. ", "Dr. ", "Prof. ", "Dr ", "Mr ", "Mrs ", "Miss ", "Professor ", "Sir ",
          "Mx. ", "Rev. ", "Judge "]
DOMAINS = ["example.com", "mail.org", "uni.edu", "corp.co.uk", "gmail.com", "outlook.com", "web.de",
           "posteo.net"]


def english_prose():
    """Sentences of the English source strings of the program translations on
    this machine: real English text without labelled names."""
    out, seen = [], set()
    for path in sorted(glob.glob("/usr/share/locale/zh_CN/LC_MESSAGES/*.mo"))[:400]:
        try:
            with open(path, "rb") as f:
                cat = gettext.GNUTranslations(f)._catalog
        except Exception:
            continue
        for key in sorted(k for k in cat if isinstance(k, str)):
            v = re.sub(r"%[-0-9.]*[sdluxf]|%\([a-z_]+\)[sd]|\{[a-z_0-9]*\}|_", "", key)
            v = v.replace("\n", " ").strip()
            if not (12 <= len(v) <= 160) or v in seen or not v.isascii() or " " not in v:
                continue
            seen.add(v)
            out.append(v)
    return out


class Names:
    def __init__(self, rng):
        self.rng = rng
        self.last_surname = None
        self.last_given = None

    def _made(self, given):
        rng = self.rng
        onsets, vowels, codas, ends = rng.choice(STYLES)
        out = ""
        for _ in range(rng.randint(1, 2)):
            out += rng.choice(onsets) + rng.choice(vowels) + rng.choice(codas)
        out += rng.choice(GIVEN_ENDS) if given else rng.choice(ends + [""])
        if len(out) < 3:
            out += rng.choice(ends)
        if rng.random() < 0.2:
            spots = [k for k, c in enumerate(out) if c in ACCENTS]
            for k in rng.sample(spots, min(len(spots), rng.randint(1, 2))):
                out = out[:k] + rng.choice(ACCENTS[out[k]]) + out[k + 1:]
        word = out[0].upper() + out[1:]
        return word if word.lower() not in HELD_OUT else self._made(given)

    def given(self):
        r = self.rng.random()
        if r < 0.45:
            return self.rng.choice(GIVEN)
        if r < 0.6:
            return self.rng.choice(NON_ASCII_GIVEN)
        if r < 0.67:
            return self.rng.choice(WORD_GIVEN)
        if r < 0.72:
            return self.rng.choice(PINYIN_GIVEN)
        g = self._made(True)
        return g + "-" + self._made(True) if self.rng.random() < 0.08 else g

    def surname(self):
        rng = self.rng
        r = rng.random()
        if r < 0.35:
            s = rng.choice(SURNAMES)
        elif r < 0.5:
            s = rng.choice(NON_ASCII_SURNAMES)
        elif r < 0.62:
            s = rng.choice(WORD_SURNAMES)
        elif r < 0.66:
            s = rng.choice(PINYIN_SURNAMES)
        elif r < 0.7:
            s = rng.choice(OLD_SURNAMES)
        else:
            s = self._made(False)
        r = rng.random()
        if r < 0.1:
            s = s + "-" + (rng.choice(SURNAMES) if rng.random() < 0.5 else self._made(False))
        elif r < 0.14:
            s = rng.choice(["Mc", "Mac", "O'", "Fitz"]) + s
        return s

    def full(self):
        """A whole name: given names or initials, then the surname."""
        rng = self.rng
        g, s = self.given(), self.surname()
        r = rng.random()
        if r < 0.1:
            first = g + " " + rng.choice("ABCDEFGHJKLMNPRSTVW") + "."
        elif r < 0.17:
            first = g[0] + "." + rng.choice("ABCDEFGHJKLMNPRSTVW") + "."
        elif r < 0.21:
            first = g[0] + ". " + rng.choice("ABCDEFGHJKLMNPRSTVW") + "."
        elif r < 0.3:
            first = g[0] + "."
        elif r < 0.32:
            first = g + " " + self.given()
        else:
            first = g
        if rng.random() < 0.05:
            s = rng.choice(PARTICLES) + " " + s
        if s in PINYIN_SURNAMES and rng.random() < 0.5:
            self.last_surname, self.last_given = s, g
            return s + " " + rng.choice(PINYIN_GIVEN)
        self.last_surname, self.last_given = s, g
        return first + " " + s


# What manual pages and program texts hold in capitals: names of programs
# and services, headings, dates, character names.
TECH = ["Kerberos", "Metadata Job", "Cloud Deploy", "Secret Manager", "Compute Engine", "Access Control List",
        "Long Running Operations", "Berkeley Distribution", "Sun Microsystems", "Bell Labs", "Hard Disk",
        "General Commands Manual", "Programmer's Manual", "System Administration", "File Formats",
        "Debian GNU/Linux", "X Consortium", "The Open Group", "Free Software Foundation", "Open Source Initiative",
        "Unicode Consortium", "Internet Engineering Task Force", "Artifact Registry", "Load Balancer",
        "Service Account", "Virtual Machine", "Cloud Storage", "Identity Platform", "Event Loop", "Shared Memory",
        "Block Device", "Network Manager", "Power Management", "Display Server", "Window Manager",
        "Perl Foundation", "Python Software Foundation", "Creative Commons", "Apache License", "Artistic License",
        "Lesser General Public License", "Berkeley Software Design", "Silicon Graphics", "Digital Equipment"]
CAP_VERBS = ["Enable", "Disable", "Create", "Delete", "Use", "Set", "Run", "Start", "Stop", "Configure",
             "Install", "Remove", "Update", "Show", "List", "Print", "Read", "Write", "Check", "Allow", "Open",
             "Select", "Add", "Export", "Import", "Manage", "Describe", "Restore", "Mount", "Print"]
ABBREVIATIONS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun", "Jan", "Feb", "Mar", "Apr", "Jun", "Jul",
                 "Aug", "Sep", "Sept", "Oct", "Nov", "Dec"]


def manual_clause(rng):
    """A line of a manual page or a program's messages, without names."""
    r = rng.random()
    t = rng.choice(TECH)
    if r < 0.25:
        return "%s %s %s." % (rng.choice(CAP_VERBS), t, rng.choice(["on the cluster", "for this project",
                                                                    "before you start", "if needed", "first"]))
    if r < 0.45:
        return "%s %s %d %02d:%02d:%02d %d" % (rng.choice(ABBREVIATIONS[:7]), rng.choice(ABBREVIATIONS[7:]),
                                               rng.randint(1, 31), rng.randint(0, 23), rng.randint(0, 59),
                                               rng.randint(0, 59), rng.randint(1990, 2025))
    if r < 0.6:
        return "%d.%d %s    %s %d, %d" % (rng.randint(1, 9), rng.randint(0, 9), t, rng.choice(MONTHS),
                                          rng.randint(1, 28), rng.randint(1985, 2025))
    if r < 0.75:
        return "See the %s for details; %s %s is %s." % (t, rng.choice(["the", "a", "each", "every"]),
                                                        rng.choice(TECH), rng.choice(["optional", "required"]))
    if r < 0.88:
        return "%s\n       %s" % (rng.choice(["DESCRIPTION", "SEE ALSO", "NOTES", "BUGS", "HISTORY"]),
                                 rng.choice(TECH + PRODUCTS))
    return "%s, %s %s" % (rng.choice(TECH), rng.choice(ABBREVIATIONS), rng.randint(1, 31))


def lookalike(rng):
    r = rng.random()
    if r < 0.2:
        return rng.choice(TEAMS)
    if r < 0.35:
        return rng.choice(ORGS)
    if r < 0.5:
        return rng.choice(PRODUCTS)
    if r < 0.62:
        return rng.choice(PLACES)
    if r < 0.72:
        return rng.choice(MONTHS + DAYS) + (" " + str(rng.randint(1, 28)) if rng.random() < 0.3 else "")
    return rng.choice(CAPITAL_WORDS)


def email(rng, names):
    g = (names.last_given or "info").lower()
    s = (names.last_surname or "office").lower()
    g = re.sub(r"[^a-z]", "", g.encode("ascii", "ignore").decode()) or "info"
    s = re.sub(r"[^a-z]", "", s.encode("ascii", "ignore").decode()) or "mail"
    user = rng.choice([g + "." + s, g[0] + s, s + str(rng.randint(1, 99)), g, g + "_" + s[:3]])
    return user + "@" + rng.choice(DOMAINS)


# {N} a whole name; {G} a given name alone; {S} a title and a surname (the
# name is the surname); {R} the last surname again; {L} a list of names;
# {E} an e-mail address; {T} a team; {O} an organisation; {H} a thing;
# {W} a place; {P} a product; {ROLE}; {Y} a year; {M} a month; {DAY} a
# weekday; {NUM} a number. A frame with names is a negative with each name
# slot given a look-alike.
FRAMES = [
    # Greetings and sign-offs.
    "Dear {N},\n\n{X}\n\nSincerely,\n{N}\n",
    "Dear {S},\n\n{X}\n\nYours faithfully,\n\n{N}\n{ROLE}\n",
    "Hi {G},\n\n{X}\n\nThanks,\n{G}\n",
    "Hello {G}!\n{X}\nCheers,\n{G}\n",
    "Hey {G} and {G},\n{X}\nBest,\n{N}\n",
    "Good morning {N},\n{X}\nKind regards,\n\n{N}\n{ROLE}, {T}\n",
    "Dear {N},\n{X}\nWarm wishes,\n{G}\n",
    "{X}\n\nBest regards,\n{N}\n{ROLE}\n{O}\n",
    "{X}\n\nRespectfully,\n{N}\n",
    "{X}\n-- \n{N}\n{E}\n",
    "{X}\n\nThanks again,\n{N}\n{E}\n",
    "Regards,\n{N} | {ROLE} | {O}\n",
    "Sent on behalf of {N}, {ROLE}.\n",
    # E-mail headers and quotes.
    "From: {N} <{E}>\nTo: {N} <{E}>\nCc: {N}\nSubject: {H}\n\n{X}\n",
    "On {DAY}, {M} {NUM2}, {Y} at 10:4{NUM1} AM {N} <{E}> wrote:\n> {X}\n",
    "Reply to {N} at {E} with any questions.\n",
    "Forwarded message from {N}:\n{X}\n",
    # Where nothing marks the name.
    "Please send the signed copy to {N} before {M} {NUM2}.\n",
    "Please return the keys to {N} by {DAY}.\n",
    "{N} will present the findings on {DAY}.\n",
    "{N} will chair the {H} and {N} will take notes.\n",
    "Ask {N} if you need the access code.\n",
    "I have forwarded your note to {N}, who handles the {H}.\n",
    "{N} has agreed to review the {H}.\n",
    "We met {N} at the {H} in {W}.\n",
    "The {H} was drafted by {N} and checked by {N}.\n",
    "{N}'s notes on the {H} are attached.\n",
    "According to {N}, the {H} is two weeks late.\n",
    "{N} joined {O} in {Y} and now leads {T}.\n",
    "{N}, who ran the {H} for years, retires in {M}.\n",
    "Congratulations to {N} on the new role!\n",
    "Could {N} confirm the dates for the {H}?\n",
    "{N} and I will be away next week; {G} covers for us.\n",
    "I spoke with {G} yesterday. {G} thinks the {H} can wait.\n",
    "{R} says the figures are final.\n",
    "Our new hire, {N}, starts on {DAY}.\n",
    "The parcel is for {N}, Flat {NUM1}, {W}.\n",
    # A name alone under a question or a label.
    "Who is the contact person for the {H}?\n{N}\n",
    "Which member of staff dealt with your request?\n{N}\n",
    "Name of the applicant:\n{N}\n",
    "Q: Who approved the {H}?\nA: {N}\n",
    "Name: {N}\nDate of birth: {NUM2} {M} {Y}\nNationality: {W}\n",
    "Applicant: {N}\nWitness: {N}\n",
    "Tenant: {N}\nLandlord: {N}\nProperty: {NUM1} {W}\n",
    "Prepared for: {N}\nPrepared by: {N}, {ROLE}\n",
    "Signature: ____________   {N}\n",
    "Maintainer: {N} <{E}>\n",
    "Attn: {N}\n",
    "Emergency contact: {N} ({NUM})\n",
    # Certificates and notices.
    "This is to certify that {N} has successfully completed the {H}.\n",
    "This certificate is presented to {N} in recognition of outstanding service.\n",
    "I hereby confirm that {N}, born {NUM2} {M} {Y}, is employed by {O} as {ROLE}.\n",
    "We certify that {N}, holder of passport {NUM}, resides at {NUM1} {W}.\n",
    "{N} has been appointed {ROLE} with effect from 1 {M} {Y}.\n",
    "In memory of {N} ({Y}-{Y}).\n",
    "Notice is hereby given that {N} of {W} has applied for a licence.\n",
    "The account holder, {N}, has been informed.\n",
    "Our records show that the policy holder, {N}, moved to {W}.\n",
    # Titles.
    "{S} called yesterday about the {H}.\n",
    "Please ask {S} about it before {DAY}.\n",
    "{S} will see you now.\n",
    "Appointment with {S} at 10:30 on {DAY}.\n",
    "Dear {S} and {S},\n{X}\n",
    # Credits and copyright lines.
    "Copyright (C) {Y} {L}\n",
    "Copyright {Y}-{Y} {N} <{E}>\n",
    "Copyright (c) {Y} {N}. All rights reserved.\n",
    "Written by {L}.\n",
    "Thanks to {L} for their comments.\n",
    "Contributors: {L}\n",
    "Originally written by {N}; now maintained by {N}.\n",
    "This manual page was written by {N} for the {O}.\n",
    "AUTHORS\n       {N} <{E}>\n       {N}\n",
    "AUTHOR\n       Written by {N} and {N}.\n",
    "AUTHOR\n       {N} ({E}) wrote the original program; {N} maintains it.\n",
    "REPORTING BUGS\n       Report bugs to {E}. Originally by {N}, {Y}.\n",
    "Translated by {N}.\n",
    "Based on earlier work by {N} and {N}.\n",
    "Reported by {N}. Patch from {N}.\n",
    "Photo by {N}. Edited by {N}.\n",
    "Special thanks go to {L}.\n",
    "Present: {L}\nApologies: {N}\n",
    # Table rows.
    "{N}\t{ROLE}\text. {NUM1}{NUM1}{NUM1}\n{N}\t{ROLE}\text. {NUM1}{NUM1}{NUM1}\n",
    "{N} | {T} | {E}\n",
    "{NUM1}. {N}, {W}\n{NUM1}. {N}, {W}\n",
]

# Words in small letters right before a name, in running text: a name
# begins with its own word, never with the verb or the joiner before it.
LEADS = ["we thank", "I thank", "thanks go to", "I recommend", "we recommend", "please welcome", "ask",
         "tell", "call", "email", "invite", "congratulate", "join", "meet", "see", "visit", "remind",
         "inform", "notify", "pay", "hire", "appoint", "elect", "nominate", "introduce", "I have copied",
         "cc", "and", "or", "with", "for", "from", "by", "to", "of", "about", "than", "like", "via",
         "between", "replace", "support", "thank", "met", "told", "asked", "emailed", "phoned", "joined",
         "succeeded", "replaced", "interviewed", "praised", "helped", "followed", "dear", "as", "under",
         "after", "before", "including", "namely", "against", "versus", "per"]
AFTERS = [" for the help.", " on this.", " to the team.", " yesterday.", ", who starts soon.", ".", "!",
          " and the others.", " as well.", " about the {H}.", " in {W}.", " at once.", " first.",
          " on {DAY}.", " for {M}.", ", please.", "'s office.", " (see below).", ";"]


def lead_frame(rng):
    return rng.choice(["", "", "Also, ", "Finally, ", "Today ", "Next week "]) + rng.choice(LEADS) + " " + \
        rng.choice(["{N}", "{N}", "{N}", "{L}", "{S}", "{G}"]) + rng.choice(AFTERS) + "\n"


# Mixed Chinese and English: Latin names in Chinese documents, Chinese names
# in English ones.
MIXED = [
    "请将签好的表格寄给 {N}，截止日期为{M}。\n",
    "发件人：{N} <{E}>\n收件人：{C}\n主题：{H}\n\n{C}您好：\n附件是{H}，请查收。\n",
    "联系人：{N}（{ROLE}）\n电话：{NUM}\n",
    "感谢 {N} 和 {C} 对本项目的支持。\n",
    "{N} 将在周五介绍研究结果。\n",
    "会议由 {N} 主持，{C}记录。\n",
    "Dear {C},\n{X}\nBest regards,\n{N}\n",
    "Hi {N},\n附件是合同，请 {C} 签字后寄回。\nThanks,\n{C}\n",
    "作者：{L}\n",
    "Copyright (C) {Y} {N}，{C} 译。\n",
    "本手册由 {N} 编写，{C} 翻译。\n",
    "谁负责{H}？\n{N}\n",
    "Contact: {C} ({E})\n",
    "{S}明天到访，请{C}接待。\n",
    "致 {N}：\n{X}\n此致\n敬礼\n{C}\n",
]
MIXED_EMPTY = [
    "请将表格寄给 {T}。\n", "发件人：{T} <{E}>\n主题：{H}\n", "本手册由 {O} 发布。\n", "运行 {P} 之前请先更新。\n",
    "会议在 {W} 举行，时间为 {M}。\n", "感谢 {O} 的支持。\n",
]


class Writer:
    """Fills frames into a gen_train Doc: names as spans, look-alikes not."""

    def __init__(self, rng, chinese_name, prose):
        self.rng = rng
        self.names = Names(rng)
        self.chinese_name = chinese_name
        self.prose = prose

    def slot_name(self, d, key, names_wanted):
        rng, nm = self.rng, self.names
        if not names_wanted:
            d.t(lookalike(rng))
            return
        if key == "N":
            d.n(nm.full())
        elif key == "G":
            g = nm.given()
            nm.last_given = g
            d.n(g)
        elif key == "S":
            d.t(rng.choice(TITLES))
            s = nm.surname()
            nm.last_surname = s
            d.n(s)
        elif key == "R":
            d.n(nm.last_surname or nm.surname())
        elif key == "L":
            count = rng.choice([2, 2, 3, 3, 4, 5])
            for k in range(count):
                if k:
                    last = k == count - 1
                    d.t(rng.choice([", and ", " and ", ", ", " & "]) if last else ", ")
                d.n(nm.full())

    def fill(self, d, frame, names_wanted):
        rng = self.rng
        i = 0
        while i < len(frame):
            if frame[i] != "{":
                j = frame.find("{", i)
                j = len(frame) if j < 0 else j
                d.t(frame[i:j])
                i = j
                continue
            j = frame.index("}", i)
            key = frame[i + 1:j]
            i = j + 1
            if key in ("N", "G", "S", "R", "L"):
                if not names_wanted and key == "L":
                    d.t(", ".join(lookalike(rng) for _ in range(rng.randint(2, 4))))
                else:
                    self.slot_name(d, key, names_wanted)
            elif key == "C":
                if names_wanted:
                    d.n(self.chinese_name(rng))
                else:
                    d.t(rng.choice(["各位同事", "客户", "财务部", "人事部", "项目组", "全体员工"]))
            elif key == "E":
                d.t(email(rng, self.names))
            elif key == "X":
                d.t(rng.choice(self.prose) if rng.random() < 0.6 else
                    "The %s is attached. Let me know what you think." % rng.choice(THINGS))
            elif key in WORD_SLOTS:
                d.t(rng.choice(WORD_SLOTS[key]))
            elif key in NUMBER_SLOTS:
                d.t(str(rng.randint(*NUMBER_SLOTS[key])))
            else:
                raise KeyError(key)

    def doc(self, d, with_names):
        """One to four clauses; a document with names has a few look-alike
        clauses as well, one without has prose between."""
        rng = self.rng
        for _ in range(rng.randint(1, 4)):
            r = rng.random()
            if r < 0.08:
                d.t(rng.choice(self.prose))
            elif r < 0.14:
                d.t(manual_clause(rng))
            elif r < 0.3:
                self.fill(d, rng.choice(MIXED if with_names else MIXED_EMPTY), with_names)
            elif r < 0.5:
                self.fill(d, lead_frame(rng), with_names and rng.random() < 0.85)
            else:
                self.fill(d, rng.choice(FRAMES), with_names and rng.random() < 0.85)
            d.t(rng.choice(["\n", "\n\n", " ", "\n"]))
        return d


# The slots of a frame filled by one word of a list, or by a number.
WORD_SLOTS = {"T": TEAMS, "O": ORGS, "H": THINGS, "W": PLACES, "P": PRODUCTS, "ROLE": ROLES,
              "M": MONTHS, "DAY": DAYS}
NUMBER_SLOTS = {"Y": (1975, 2026), "NUM": (100000, 99999999), "NUM1": (1, 9), "NUM2": (1, 28)}


def english_pieces(count):
    """Word pieces of English for the vocabulary: whole words and word
    starts (the), and continuations (##tion), the most frequent in the
    English source strings on this machine by the characters they save. A
    Latin word then takes two or three tokens instead of one a letter, so
    that the model's window holds the words around a name and not only the
    name's letters."""
    words = {}
    for line in english_prose():
        for w in re.findall(r"[A-Za-z]+", line):
            w = w.lower()
            words[w] = words.get(w, 0) + 1
    whole, starts, rests = {}, {}, {}
    for w, n in words.items():
        if n >= 4 and len(w) >= 2:
            whole[w] = n * (len(w) - 1)
        for k in range(2, min(len(w), 4) + 1):
            starts[w[:k]] = starts.get(w[:k], 0) + n * (k - 1)
        for i in range(1, len(w)):
            for k in range(2, min(len(w) - i, 4) + 1):
                piece = "##" + w[i:i + k]
                rests[piece] = rests.get(piece, 0) + n * (k - 1)

    def best(table, n):
        return [p for p, _ in sorted(table.items(), key=lambda kv: (-kv[1], kv[0]))[:n]]

    out = best(whole, count * 5 // 9)
    taken = set(out)
    out += [p for p in best(starts, count) if p not in taken][:count // 6]
    return out + best(rests, count - len(out))
