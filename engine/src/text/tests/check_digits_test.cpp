#include "text/check_digits.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(CheckDigits, ResidentId) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"11010519491231002X", true},
      {"11010519491231002x", true},  // lower-case x is read as X
      {"44030419900307123X", true},
      {"320102198001010016", true},
      {"110105197404044996", true},
      {"110105194912310021", false},  // wrong check character
      {"11010519491231002Y", false},
      {"110105194913310021", false},   // month 13, check character right
      {"11010519490132002X", false},   // day 32, check character right
      {"110105194900310022", false},   // month 00, check character right
      {"110105194912000021", false},   // day 00, check character right
      {"1101051949123100", false},     // too short
      {"11010519491231002XX", false},  // too long
      {"1101051949A231002X", false},   // letter among the first 17
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(check_resident_id(c.text), c.valid) << c.text;
}

TEST(CheckDigits, CreditCode) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"91000000000000000K", true},
      {"91000000000000000J", false},
      {"91350100M000100Y43", true},
      {"91110108MA01ABCD1E", true},
      {"12100000400000000W", true},
      {"91110108ma01abcd1e", false},  // lower case is not in the alphabet
      {"91110108MI01ABCD1E", false},  // I, O, S, V and Z are not either
      {"91110108MO01ABCD1E", false},
      {"9100000000000000S0", false},
      {"91000000000000000V", false},
      {"91000000000000000Z", false},
      {"91000000000000000", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(check_credit_code(c.text), c.valid) << c.text;
  EXPECT_EQ(check_credit_code_alphabet(U'0'), 0);
  EXPECT_EQ(check_credit_code_alphabet(U'Y'), 30);
  EXPECT_EQ(check_credit_code_alphabet(U'J'), 18);
  EXPECT_FALSE(check_credit_code_alphabet(U'I'));
  EXPECT_FALSE(check_credit_code_alphabet(U'a'));
  EXPECT_FALSE(check_credit_code_alphabet(U'０'));
}

TEST(CheckDigits, Luhn) {
  EXPECT_TRUE(luhn_valid("4111111111111111"));
  EXPECT_TRUE(luhn_valid("6222021234567894"));
  EXPECT_TRUE(luhn_valid("79927398713"));
  EXPECT_FALSE(luhn_valid("4111111111111112"));
  EXPECT_FALSE(luhn_valid("6222021234567890"));
  EXPECT_FALSE(luhn_valid("411111111111111X"));
  EXPECT_FALSE(luhn_valid(""));
}

}  // namespace
}  // namespace ostrel
