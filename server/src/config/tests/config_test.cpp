/*
 * Tests load_config and its parsers against a table-backed EnvReader instead of the process
 * environment, so each case sets exactly the variables it needs and nothing leaks in from the
 * machine running the tests. Most tests are tables of input and expected value walked in a loop,
 * with the raw input streamed into the failure message. The cases cover defaults, the choice of
 * data folder, blank and broken values, numeric caps and their clamping, host lists, the
 * personal-mode switch, and that the logged description of a configuration carries no secrets.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include <map>

namespace ostrel {
namespace {

// The map is captured by value, so the reader stays valid after the caller's argument is gone; a
// name missing from the table reads as unset.
EnvReader table_env(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// With an empty table, each field checked here must equal its in-struct default in Config, so
// changing a default there means changing this test too.
TEST(ConfigTest, DefaultsWhenNothingIsSet) {
  Config c = load_config(table_env({}));
  EXPECT_EQ(c.addr, "0.0.0.0:8080");
  EXPECT_EQ(c.models, "models");
  EXPECT_EQ(c.web, "web/app");
  EXPECT_EQ(c.shim, "web");
  EXPECT_FALSE(c.password);
  EXPECT_FALSE(c.token);
  EXPECT_EQ(c.workers, 2u);
  EXPECT_FALSE(c.personal);
}

// The data folder never depends on where the server was started: a set
// OSTREL_DATA as given, else the service's folder, the system's, the
// user's, in that order; always an absolute path, never the desktop
// edition's folder.
TEST(ConfigTest, TheDefaultDataFolderIsAbsoluteWhereverTheServerStarts) {
  const std::string tmp = ::testing::TempDir();
  // Trailing slashes are stripped from the temporary folder so that the case expecting the system
  // folder back compares equal to the string handed in.
  const std::string existing = tmp.substr(0, tmp.find_last_not_of('/') + 1);
  // The parent does not exist, so this system folder can neither be found nor made, and the later
  // fallbacks get exercised.
  const std::string missing = "/nonexistent-parent/ostrel-reredizevid";
  struct Case {
    std::map<std::string, std::string> env;
    std::string system;
    std::string expected;
  };
  // In the second case, STATE_DIRECTORY lists two folders joined by ':', and only the first,
  // /var/lib/x, is expected.
  const Case cases[] = {
      {{{"OSTREL_DATA", "data"}, {"STATE_DIRECTORY", "/srv/state"}}, missing, "data"},
      {{{"STATE_DIRECTORY", "/var/lib/x:/var/lib/y"}, {"HOME", "/home/u"}}, missing, "/var/lib/x"},
      // A relative one is no service's folder.
      {{{"STATE_DIRECTORY", "state"}, {"HOME", "/home/u"}},
       missing,
       "/home/u/.local/share/ostrel-reredizevid"},
      // The system's folder when it exists.
      {{{"HOME", "/home/u"}}, existing, existing},
      {{{"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/u"}}, missing, "/xdg/ostrel-reredizevid"},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}},
       missing,
       "/home/u/.local/share/ostrel-reredizevid"},
      {{}, missing, missing},
  };
  for (const Case& c : cases) {
    const EnvReader env = table_env(c.env);
    // OSTREL_DATA is only read by load_config, so cases that set it go through load_config; the
    // others call default_data_folder directly with the case's own system folder.
    const std::string got =
        env("OSTREL_DATA") ? load_config(env).data : default_data_folder(env, c.system);
    EXPECT_EQ(got, c.expected);
    // No result may contain the personal mode's folder name, whichever branch produced it.
    EXPECT_EQ(got.find("app.ostrel.reredizevid"), std::string::npos);
  }
  // Through load_config with nothing set at all, the data folder must still come out absolute.
  EXPECT_TRUE(load_config(table_env({})).data.starts_with("/"));
}

// White space alone, ASCII or Unicode, and invalid UTF-8 count as unset and give the default; a
// usable value keeps its surrounding spaces, so the password " secret " is stored with both
// spaces.
TEST(ConfigTest, BlankOrBrokenValuesCountAsUnsetAndOthersStayUntrimmed) {
  Config c = load_config(table_env({{"OSTREL_ADDR", "   "},
                                    {"OSTREL_PASSWORD", " secret "},
                                    {"OSTREL_TOKEN", "\t\n"},
                                    {"OSTREL_MODELS", "\xff\xfe"},
                                    {"OSTREL_WEB", " web dir"},
                                    {"OSTREL_SHIM", "\u3000"}}));
  EXPECT_EQ(c.addr, "0.0.0.0:8080");
  EXPECT_EQ(c.password, " secret ");
  EXPECT_FALSE(c.token);
  EXPECT_EQ(c.models, "models");
  EXPECT_EQ(c.web, " web dir");
  EXPECT_EQ(c.shim, "web");  // an ideographic space is white space too
}

TEST(ConfigTest, WorkerCounts) {
  // Readable counts clamp to 1..16: "0" gives 1, "17" and "1000" give 16. A leading '+' and
  // leading zeros are allowed. A trailing space, a bare sign, a fraction or a number past 64 bits
  // gives 2, yet "18446744073709551615" fits exactly in 64 bits and clamps to 16.
  const std::vector<std::pair<std::optional<std::string>, uint32_t>> cases = {
      {std::nullopt, 2},
      {"4", 4},
      {"+4", 4},
      {"0", 1},
      {"17", 16},
      {"1000", 16},
      {"16", 16},
      {"-1", 2},
      {"4.0", 2},
      {"four", 2},
      {"4 ", 2},
      {"+", 2},
      {"99999999999999999999", 2},
      {"  ", 2},
      {"\xff", 2},
      {"0016", 16},
      {"18446744073709551615", 16},
  };
  for (const auto& [value, expected] : cases) {
    // The input is streamed into the failure message so a failing row names itself; unset rows
    // print "(unset)".
    EXPECT_EQ(parse_workers(value), expected) << (value ? *value : "(unset)");
  }
}

TEST(ConfigTest, InflightByteCap) {
  // The fallback depends on the machine's memory, so the test reads it instead of fixing a number
  // and only requires it to be positive.
  const uint64_t fallback = default_max_inflight_bytes();
  EXPECT_GT(fallback, 0u);
  // "0" falls back instead of meaning no cap; UINT64_MAX written out is kept as given, while one
  // more digit overflows and falls back.
  const std::vector<std::pair<std::optional<std::string>, uint64_t>> cases = {
      {std::nullopt, fallback},
      {"1073741824", 1073741824},
      {"+4096", 4096},
      {"0", fallback},  // no cap at all is not on offer
      {"1G", fallback},
      {"-5", fallback},
      {"1 ", fallback},
      {"  ", fallback},
      {"99999999999999999999", fallback},
      {"18446744073709551615", UINT64_MAX},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(parse_max_inflight_bytes(value), expected) << (value ? *value : "(unset)");
  }
  // These two checks show that load_config carries OSTREL_MAX_INFLIGHT_BYTES into the field and
  // that it uses the fallback when the variable is unset.
  EXPECT_EQ(load_config(table_env({{"OSTREL_MAX_INFLIGHT_BYTES", "5000000"}})).max_inflight_bytes,
            5000000u);
  EXPECT_EQ(load_config(table_env({})).max_inflight_bytes, fallback);
}

TEST(ConfigTest, ConnectionCap) {
  // Unlike the worker count, surrounding spaces are accepted here (" 20 " gives 20); a value too
  // large for 32 bits, an exponent or an empty string gives 10,000.
  const std::pair<std::optional<std::string>, uint32_t> cases[] = {
      {std::nullopt, 10'000}, {"500", 500},    {" 20 ", 20},           {"0", 10'000},
      {"-5", 10'000},         {"1e3", 10'000}, {"9999999999", 10'000}, {"", 10'000},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(parse_max_connections(value), expected) << value.value_or("(unset)");
  }
}

TEST(ConfigTest, HostsConnectionsPerClientAndMcpSessions) {
  Config defaults = load_config(table_env({}));
  EXPECT_EQ(defaults.max_connections_per_client, 1'000u);
  EXPECT_TRUE(defaults.allowed_hosts.empty());
  EXPECT_FALSE(defaults.trust_forwarded_host);
  EXPECT_EQ(defaults.mcp_session_bytes, uint64_t{256} << 20);
  EXPECT_EQ(defaults.session_file_bytes, uint64_t{512} << 20);

  Config c = load_config(table_env({{"OSTREL_MAX_CONNECTIONS", "300"},
                                    {"OSTREL_MAX_CONNECTIONS_PER_CLIENT", "500"},
                                    {"OSTREL_ALLOWED_HOSTS", "Veskor.Corp.Example:8080, .intra. x"},
                                    {"OSTREL_TRUST_FORWARDED_HOST", "yes"},
                                    {"OSTREL_MCP_SESSION_BYTES", "1048576"},
                                    {"OSTREL_SESSION_FILE_BYTES", "2097152"}}));
  // The per-client value of 500 is above the whole cap of 300, so it is lowered to 300.
  EXPECT_EQ(c.max_connections_per_client, 300u);  // never above the whole cap
  // The first name loses its letter case and its ":8080"; ".intra." keeps its leading dot but not
  // its trailing one; "x" is split off at the space.
  EXPECT_EQ(c.allowed_hosts, (std::vector<std::string>{"veskor.corp.example", ".intra", "x"}));
  EXPECT_TRUE(c.trust_forwarded_host);
  EXPECT_EQ(c.mcp_session_bytes, 1'048'576u);
  EXPECT_EQ(c.session_file_bytes, 2'097'152u);

  // A switch nobody can read trusts nothing.
  EXPECT_FALSE(
      load_config(table_env({{"OSTREL_TRUST_FORWARDED_HOST", "maybe"}})).trust_forwarded_host);
  // A bracketed IPv6 address with a port keeps its brackets and drops ":80"; a bare "::1" stays
  // whole; the empty piece between commas is skipped.
  EXPECT_EQ(parse_allowed_hosts(std::string("[::1]:80,,10.0.0.1:8080 ::1 host.")),
            (std::vector<std::string>{"[::1]", "10.0.0.1", "::1", "host"}));
}

TEST(ConfigTest, ModeChoice) {
  const char* plain[] = {"ostrel"};
  const char* twice[] = {"ostrel", "--x", "--personal", "--personal"};
  // The argument must match exactly: "--personal=1" and "--Personal" do not choose personal mode,
  // while a repeated "--personal" does no harm.
  const char* near[] = {"ostrel", "--personal=1", "--Personal"};
  // A null value leaves OSTREL_PERSONAL out of the table, so it reads as unset.
  auto chosen = [](int argc, const char* const* argv, const char* value) {
    auto env = value ? table_env({{"OSTREL_PERSONAL", value}}) : table_env({});
    return personal_mode_chosen(argc, argv, env);
  };
  EXPECT_TRUE(*chosen(4, twice, nullptr));
  EXPECT_FALSE(*chosen(3, near, nullptr));
  EXPECT_FALSE(*chosen(1, plain, nullptr));
  // Yes and no in the usual words, any case, white space around; blank
  // counts as unset.
  struct Case {
    const char* value;
    bool personal;
  } readable[] = {{"1", true},   {"true", true},   {"YES", true}, {" 1", true},
                  {"1\n", true}, {" On ", true},   {"0", false},  {"false", false},
                  {"No", false}, {"OFF\t", false}, {"", false},   {"  ", false}};
  // ASSERT ends the loop on a failed read, so *r is never taken from an error.
  for (const Case& c : readable) {
    auto r = chosen(1, plain, c.value);
    ASSERT_TRUE(r.ok()) << c.value;
    EXPECT_EQ(*r, c.personal) << c.value;
  }
  // "--personal" wins over a readable no.
  EXPECT_TRUE(*chosen(4, twice, "off"));
  // Anything else ends the start, whatever the arguments say, with a text
  // that names the variable and the value.
  for (const char* v : {"01", "2", "y", "enable", "true!", "1 1", "\xff"}) {
    for (int argc : {1, 4}) {
      // With argc 4 the arguments include "--personal", which shows that an unreadable variable is
      // an error even when the argument alone would choose personal mode.
      auto r = chosen(argc, argc == 1 ? plain : twice, v);
      ASSERT_FALSE(r.ok()) << v;
      EXPECT_NE(r.error().plain().find("OSTREL_PERSONAL"), std::string::npos);
      // The error text must list the accepted yes words, so that the person starting the server
      // learns what to write.
      EXPECT_NE(r.error().plain().find("1、true、yes 或 on"), std::string::npos);
    }
  }
  // The offending value appears quoted in corner brackets within the error text.
  EXPECT_NE(chosen(1, plain, "enable").error().plain().find("「enable」"), std::string::npos);
}

TEST(ConfigTest, DescriptionNeverCarriesSecrets) {
  Config c;
  c.password = "hunter2-password";
  c.token = "tok-123456";
  std::string d = describe_config(c);
  // Only a distinctive part of the password is searched for, so a partly printed password also
  // fails the test.
  EXPECT_EQ(d.find("hunter2"), std::string::npos);
  EXPECT_EQ(d.find("tok-123456"), std::string::npos);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// One input goes through all three parsers, each with its own ceiling: 99999999 clamps to
// 1,000,000 pages, to a week (604,800 seconds) for a job, and to a day (86,400 seconds) for one
// PDF page.
TEST(ConfigBounds, PageLimitAndJobTimeout) {
  const struct {
    std::optional<std::string> value;
    uint32_t pages;
    uint32_t seconds;
    uint32_t page_seconds;
  } cases[] = {
      {std::nullopt, 2'000, 600, 60},
      {"", 2'000, 600, 60},
      {"0", 2'000, 600, 60},
      {"abc", 2'000, 600, 60},
      {"50", 50, 50, 50},
      {"+7", 7, 7, 7},
      {"99999999", 1'000'000, 7 * 24 * 3600, 24 * 3600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    EXPECT_EQ(parse_max_pages(c.value), c.pages);
    EXPECT_EQ(parse_job_timeout_seconds(c.value), c.seconds);
    EXPECT_EQ(parse_pdf_page_timeout_seconds(c.value), c.page_seconds);
  }
  // A lambda stands in for table_env here; it checks that load_config routes each of the three
  // variables into its own field.
  Config config = load_config([](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "OSTREL_MAX_PAGES") return "300";
    if (std::string_view(name) == "OSTREL_JOB_TIMEOUT") return "90";
    if (std::string_view(name) == "OSTREL_PDF_PAGE_TIMEOUT") return "5";
    return std::nullopt;
  });
  EXPECT_EQ(config.max_pages, 300u);
  EXPECT_EQ(config.job_timeout_seconds, 90u);
  EXPECT_EQ(config.pdf_page_timeout_seconds, 5u);
}

}  // namespace
}  // namespace ostrel
