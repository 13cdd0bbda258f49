// Word lists of the English-text recogniser. Comparisons against them are
// exact and case-sensitive; the lists are short, so they are searched
// linearly.
#pragma once

#include <iterator>
#include <span>
#include <string_view>

namespace ostrel {

// Entries are capitalised exactly as they appear at the start of an English name, so a word
// written in another case, such as "JOHN" or "john", is not found by an exact lookup. Short forms
// such as "Tom", "Mike" and "Jenny" are separate entries, because nothing here derives a short
// form from the full name.
inline constexpr std::string_view GIVEN_NAMES[] = {
    "James",     "John",      "Robert",    "Michael",     "William",   "David",     "Richard",
    "Joseph",    "Thomas",    "Charles",   "Christopher", "Daniel",    "Matthew",   "Anthony",
    "Donald",    "Steven",    "Paul",      "Andrew",      "Joshua",    "Kenneth",   "Kevin",
    "Brian",     "George",    "Edward",    "Ronald",      "Timothy",   "Jason",     "Jeffrey",
    "Ryan",      "Jacob",     "Gary",      "Nicholas",    "Eric",      "Jonathan",  "Stephen",
    "Larry",     "Justin",    "Scott",     "Brandon",     "Benjamin",  "Samuel",    "Gregory",
    "Alexander", "Patrick",   "Raymond",   "Jack",        "Dennis",    "Jerry",     "Tyler",
    "Aaron",     "Jose",      "Adam",      "Henry",       "Nathan",    "Douglas",   "Zachary",
    "Peter",     "Kyle",      "Walter",    "Ethan",       "Jeremy",    "Harold",    "Keith",
    "Christian", "Roger",     "Noah",      "Gerald",      "Carl",      "Terry",     "Sean",
    "Austin",    "Arthur",    "Lawrence",  "Jesse",       "Dylan",     "Bryan",     "Joe",
    "Jordan",    "Albert",    "Logan",     "Randy",       "Ralph",     "Roy",       "Eugene",
    "Wayne",     "Louis",     "Philip",    "Bobby",       "Johnny",    "Bradley",   "Tony",
    "Leo",       "Lucas",     "Oliver",    "Harry",       "Oscar",     "Simon",     "Vincent",
    "Frank",     "Eddie",     "Allen",     "Alan",        "Tom",       "Tim",       "Jim",
    "Mike",      "Ken",       "Ben",       "Sam",         "Alex",      "Nick",      "Steve",
    "Dave",      "Andy",      "Jimmy",     "Danny",       "Tommy",     "Mary",      "Patricia",
    "Jennifer",  "Linda",     "Elizabeth", "Barbara",     "Susan",     "Jessica",   "Sarah",
    "Karen",     "Nancy",     "Lisa",      "Betty",       "Margaret",  "Sandra",    "Ashley",
    "Kimberly",  "Emily",     "Donna",     "Michelle",    "Dorothy",   "Carol",     "Amanda",
    "Melissa",   "Deborah",   "Stephanie", "Rebecca",     "Sharon",    "Laura",     "Cynthia",
    "Kathleen",  "Amy",       "Shirley",   "Angela",      "Helen",     "Anna",      "Brenda",
    "Pamela",    "Nicole",    "Emma",      "Samantha",    "Katherine", "Christine", "Debra",
    "Rachel",    "Catherine", "Carolyn",   "Janet",       "Ruth",      "Maria",     "Heather",
    "Diane",     "Virginia",  "Julie",     "Joyce",       "Victoria",  "Olivia",    "Kelly",
    "Christina", "Lauren",    "Joan",      "Evelyn",      "Judith",    "Megan",     "Cheryl",
    "Andrea",    "Hannah",    "Martha",    "Jacqueline",  "Gloria",    "Teresa",    "Sara",
    "Janice",    "Julia",     "Kathryn",   "Sophia",      "Isabella",  "Alice",     "Lily",
    "Lucy",      "Vivian",    "Cindy",     "Wendy",       "Tina",      "Sophie",    "Chloe",
    "Zoe",       "Jenny",     "Jane",      "Kate",        "Amber",     "Bella",     "Coco",
    "Sally",     "Tracy",     "Fiona",     "Eva",         "Ella",      "Irene",     "Iris",
    "Jasmine",   "Kitty",     "Nina",      "Rita",        "Stella",    "Yvonne",    "Annie",
    "Elaine",    "Gina",      "Jessie",    "Judy",        "Mandy",     "Monica",    "Peggy",
    "Queenie",   "Sherry",    "Vicky",     "Winnie",      "Abby",      "Jeff",      "Leon",
    "Marco",     "Mason",     "Owen",      "Edison",      "Frankie",   "Gavin",     "Ivan",
    "Jackson",   "Kelvin",    "Kenny",     "Liam",        "Nelson",    "Ricky",     "Stanley",
    "Wilson",
};
// Pins the list length, so adding or removing a name stops the build until the count here is
// changed to match.
static_assert(std::size(GIVEN_NAMES) == 253);

// Surnames are capitalised, unlike PINYIN_SYLLABLES, which is all lowercase. A word such as "Wang"
// can therefore be looked up here as it stands, while the same word looked up among the syllables
// finds nothing unless it is first lowercased.
inline constexpr std::string_view PINYIN_SURNAMES[] = {
    "Wang", "Li",   "Zhang", "Liu",  "Chen",  "Yang", "Huang", "Zhao", "Wu",    "Zhou",  "Xu",
    "Sun",  "Ma",   "Zhu",   "Hu",   "Guo",   "He",   "Gao",   "Lin",  "Luo",   "Zheng", "Liang",
    "Xie",  "Song", "Tang",  "Han",  "Feng",  "Deng", "Cao",   "Peng", "Zeng",  "Xiao",  "Tian",
    "Dong", "Yuan", "Pan",   "Yu",   "Jiang", "Cai",  "Du",    "Ye",   "Cheng", "Wei",   "Su",
    "Lu",   "Ding", "Ren",   "Shen", "Yao",   "Jin",  "Fu",    "Shi",  "Qian",  "Fan",   "Fang",
    "Bai",  "Cui",  "Qin",   "Kang", "Lei",   "Hou",  "Shao",  "Meng", "Long",  "Duan",  "Hao",
    "Kong", "Gu",   "Mao",   "Qiu",  "Xiong", "Dai",  "Wan",   "Xue",  "Yan",   "Mo",    "Tan",
};
// Keeps the surname count fixed at 77; any edit to the list must update this number.
static_assert(std::size(PINYIN_SURNAMES) == 77);

// Every entry is lowercase ASCII, with no tone marks and no ü. A case-sensitive lookup of "Xiao"
// therefore fails here, and only "xiao" matches.
inline constexpr std::string_view PINYIN_SYLLABLES[] = {
    "a",     "ai",    "an",    "ang",  "ao",    "ba",   "bai",   "ban",   "bang",  "bao",  "bei",
    "ben",   "bin",   "bing",  "bo",   "can",   "cai",  "cang",  "cen",   "chang", "chao", "chen",
    "cheng", "chi",   "chong", "chu",  "chun",  "ci",   "cong",  "cui",   "da",    "dai",  "dan",
    "dang",  "dao",   "de",    "deng", "di",    "dian", "ding",  "dong",  "du",    "duan", "dun",
    "duo",   "e",     "en",    "er",   "fa",    "fan",  "fang",  "fei",   "fen",   "feng", "fu",
    "gang",  "gao",   "ge",    "gen",  "geng",  "gong", "gu",    "guan",  "guang", "gui",  "guo",
    "hai",   "han",   "hang",  "hao",  "he",    "hong", "hou",   "hu",    "hua",   "huai", "huan",
    "huang", "hui",   "jia",   "jian", "jiang", "jiao", "jie",   "jin",   "jing",  "jiu",  "ju",
    "juan",  "jun",   "kai",   "kang", "ke",    "kun",  "lan",   "lang",  "le",    "lei",  "li",
    "lian",  "liang", "lin",   "ling", "liu",   "long", "lu",    "lun",   "luo",   "lv",   "ma",
    "man",   "mei",   "meng",  "mi",   "mian",  "miao", "min",   "ming",  "mo",    "mu",   "na",
    "nan",   "ning",  "niu",   "nuo",  "pan",   "pei",  "peng",  "pin",   "ping",  "qi",   "qian",
    "qiang", "qiao",  "qin",   "qing", "qiu",   "quan", "ran",   "rong",  "rou",   "ru",   "rui",
    "run",   "ruo",   "sha",   "shan", "shang", "shao", "shen",  "sheng", "shi",   "shu",  "shuang",
    "shui",  "shun",  "si",    "song", "su",    "sui",  "tai",   "tao",   "teng",  "tian", "ting",
    "tong",  "wan",   "wei",   "wen",  "xi",    "xia",  "xian",  "xiang", "xiao",  "xin",  "xing",
    "xiong", "xiu",   "xu",    "xuan", "xue",   "xun",  "ya",    "yan",   "yang",  "yao",  "ye",
    "yi",    "yin",   "ying",  "yong", "you",   "yu",   "yuan",  "yue",   "yun",   "ze",   "zhan",
    "zhang", "zhao",  "zhe",   "zhen", "zheng", "zhi",  "zhong", "zhou",  "zhu",   "zi",   "zong",
};
// Fixes the syllable count at 209, so a syllable added or dropped by mistake shows up as a build
// error.
static_assert(std::size(PINYIN_SYLLABLES) == 209);

// "Mr" and "Ms" are stored without a period, so a word passed in as "Mr." does not match unless
// its period is removed first. Several entries, such as "Street", "Road" and "City", also appear
// in PLACE_WORDS; each list is checked on its own, so a word can belong to more than one.
inline constexpr std::string_view NAME_STOP_WORDS[] = {
    "The",     "This",    "That",     "Best",      "Regards",   "Thank",    "Thanks",  "You",
    "Your",    "Our",     "Dear",     "Sir",       "Madam",     "All",      "Team",    "Company",
    "Limited", "Inc",     "Street",   "Road",      "Avenue",    "City",     "County",  "State",
    "Section", "Article", "Party",    "Agreement", "Contract",  "Date",     "Page",    "Total",
    "Amount",  "Hello",   "Hi",       "Yours",     "Sincerely", "Customer", "Service", "Department",
    "Office",  "Manager", "Director", "Board",     "Committee", "Mr",       "Ms",
};
// Holds the stop-word count at 47.
static_assert(std::size(NAME_STOP_WORDS) == 47);

// Capitalised like the other English lists, so "road" in lowercase is not a place word under the
// exact comparison.
inline constexpr std::string_view PLACE_WORDS[] = {
    "Road",    "Lane",     "Zone",     "Park",   "Way",    "Bay",   "Drive", "Tower",    "Plaza",
    "Street",  "Avenue",   "Center",   "Centre", "Island", "City",  "Town",  "District", "Building",
    "Village", "Province", "Mountain", "County", "Bridge", "River", "Lake",  "Hill",
};
// Fixes the place-word count at 26.
static_assert(std::size(PLACE_WORDS) == 26);

// Several words appear in more than one spelling because the comparison is exact. "People’s" uses
// a typographic apostrophe, which takes more bytes in UTF-8 than the ASCII one in "People's". The
// list likewise holds both "Of" and "of", and both "Sub-branch" and "Sub-Branch".
inline constexpr std::string_view COURT_WORDS[] = {
    "The",          "This",        "Such",     "Said",     "High",       "Higher",    "Supreme",
    "Intermediate", "District",    "Basic",    "Maritime", "Commercial", "County",    "Circuit",
    "Municipal",    "People’s",    "People's", "Court",    "Courts",     "Chinese",   "China",
    "English",      "British",     "Foreign",  "Local",    "Appeal",     "Appellate", "Trial",
    "Of",           "of",          "City",     "Province", "Solicitors", "Bank",      "Branch",
    "Sub-branch",   "Sub-Branch",  "Federal",  "State",    "National",   "Family",    "Civil",
    "Criminal",     "Arbitration",
};
// Pins the court-word count at 44, counting each spelling variant as its own entry.
static_assert(std::size(COURT_WORDS) == 44);

// Exact, case-sensitive entries, all capitalised. "The" also appears in COURT_WORDS and
// COURT_DETERMINERS, so one word can meet several of these lists at once.
inline constexpr std::string_view COURT_LEADING_WORDS[] = {
    "The",     "Pay",   "Via",    "For", "To",   "By",   "Paid", "With", "From",
    "Contact", "Dear",  "Please", "And", "Or",   "In",   "At",   "On",   "Before",
    "Under",   "Email", "Per",    "See", "Call", "Send", "Sent", "Ask",
};
// Fixes the leading-word count at 26.
static_assert(std::size(COURT_LEADING_WORDS) == 26);

// A name that starts with one of these needs at least three words.
inline constexpr std::string_view COMPANY_DETERMINERS[] = {"The",  "Our",  "Any", "Your", "This",
                                                           "Each", "Such", "An",  "A"};
// Keeps the count at 9; the single letter "A" is matched only as the whole word "A", never as a
// prefix such as in "Apple".
static_assert(std::size(COMPANY_DETERMINERS) == 9);

// A court name that starts with one of these needs at least four words.
inline constexpr std::string_view COURT_DETERMINERS[] = {"A",    "An",   "The",    "This",
                                                         "Such", "Said", "Supreme"};
// Holds the count at 7. "The", "This", "Such", "Said" and "Supreme" also appear in COURT_WORDS, so
// a word can be both a court word and one that raises the minimum word count.
static_assert(std::size(COURT_DETERMINERS) == 7);

// Pairs that read like romanised names but name places or a brand.
inline constexpr std::string_view ROMANISED_NON_NAMES[] = {"Xi An", "Hong Kong", "Li Ning"};

// Any of the arrays above converts implicitly to the span, so one helper serves every list. The
// scan costs time in proportion to the list length and stops at the first equal entry.
inline bool in_word_list(std::span<const std::string_view> list, std::string_view word) {
  // string_view equality compares length and bytes, so "Mr." never equals "Mr", and "john" never
  // equals "John".
  for (std::string_view entry : list)
    if (entry == word) return true;
  // Reached when no entry is equal, including for an empty span, which therefore always gives
  // false.
  return false;
}

}  // namespace ostrel
