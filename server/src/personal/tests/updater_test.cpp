// The updater: versions, the feed check, the download with its progress
// events, the signature check and where the package is saved.
#include "personal/updater.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_service.h"
#include "files/base64.h"
#include "personal/minisign.h"
#include "personal_test_support.h"

namespace ostrel {
namespace {

using json = nlohmann::json;
using testing::FakeService;
using testing::fresh_folder;
using testing::read_file;
using testing::write_file;

TEST(Updater, IsNewerVersion) {
  struct Case {
    const char* version;
    bool newer;
  };
  // The cases compare against 0.9.2 component by component as numbers (0.9.10 is newer), an extra
  // component or a pre-release suffix counts as newer, and a "V" prefix, fewer components, text,
  // empty input or a component too large to parse are never newer.
  const Case cases[] = {
      {"0.9.10", true},
      {"0.9.2.1", true},
      {"0.9.2-beta.1", true},
      {"1", true},
      {"V0.9.2", false},
      {"0.9.2", false},
      {"0.9", false},
      {"0.8.99", false},
      {"abc", false},
      {"", false},
      {"0.9.3", true},
      {"0.9.1234567890123456789012345", false},
      {"1234567890123456789012345", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_newer_version(c.version), c.newer) << c.version;
}

TEST(Updater, DecodeBase64TextAndFileNames) {
  // Surrounding whitespace is trimmed, while a short final group, bytes that are not UTF-8 and
  // characters outside the standard alphabet ("-") all give nullopt.
  EXPECT_EQ(decode_base64_text("  5L2g5aW9\n"), "你好");
  EXPECT_EQ(decode_base64_text("5L2g5aW"), std::nullopt);
  EXPECT_EQ(decode_base64_text("/w=="), std::nullopt);  // not UTF-8
  EXPECT_EQ(decode_base64_text("5L2g-5aW9"), std::nullopt);
  // '/' and NUL in the version both become '_', so the version cannot leave the file name or cut
  // it short.
  EXPECT_EQ(package_file_name("1/2"), "ostrel-reredizevid-browser_1_2_amd64.deb");
  EXPECT_EQ(package_file_name(std::string("1\0x", 3)), "ostrel-reredizevid-browser_1_x_amd64.deb");
  // Known codes get their reason phrase; unknown ones get a fixed marker.
  EXPECT_EQ(status_with_reason(404), "404 Not Found");
  EXPECT_EQ(status_with_reason(599), "599 <unknown status code>");
  EXPECT_EQ(unwrap_json_or("[1", json("d")), json("d"));
}

TEST(Updater, DownloadDir) {
  const auto home = fresh_folder("home");
  auto env_with = [](std::optional<std::string> h) {
    return [h](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "HOME") return h;
      if (std::string_view(name) == "TMPDIR") return std::string("/var/tmp-none");
      return std::nullopt;
    };
  };
  const auto env = env_with(home.string());
  // With no download folder, HOME itself is used; "Downloads" is preferred over that, and "下载"
  // over both.
  EXPECT_EQ(download_dir(env), home);
  std::filesystem::create_directories(home / "Downloads");
  EXPECT_EQ(download_dir(env), home / "Downloads");
  std::filesystem::create_directories(home / "下载");
  EXPECT_EQ(download_dir(env), home / "下载");
  std::filesystem::create_directories(home / "Dl");
  // The line with spaces around '=' is skipped, CR LF endings are accepted and $HOME is expanded,
  // so the second line names Dl.
  write_file(home / ".config/user-dirs.dirs",
             "# x\r\nXDG_DOWNLOAD_DIR = \"x\"\r\nXDG_DOWNLOAD_DIR=\"$HOME/Dl\"\r\n");
  EXPECT_EQ(download_dir(env), home / "Dl");
  write_file(home / ".config/user-dirs.dirs",
             "XDG_DOWNLOAD_DIR=\"$HOME/Missing\"\nXDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n");
  // The first readable XDG_DOWNLOAD_DIR line names a missing folder, and the later valid line is
  // not consulted, so the choice falls back to "下载".
  EXPECT_EQ(download_dir(env), home / "下载");  // the first line decides
  // Without HOME the TMPDIR value is returned even though that folder does not exist.
  EXPECT_EQ(download_dir(env_with(std::nullopt)), "/var/tmp-none");
}

TEST(Minisign, SignatureTable) {
  testing::TestSigner signer;
  testing::TestSigner other;
  const std::string file = "package bytes \x01\x02";
  const std::string key = signer.public_key_text();
  // Both signing variants verify, the one chosen by true and the one marked legacy below.
  EXPECT_TRUE(minisign_verify_texts(key, signer.sign(file, true), file));
  EXPECT_TRUE(minisign_verify_texts(key, signer.sign(file, false), file));
  EXPECT_FALSE(minisign_verify_texts(other.public_key_text(), signer.sign(file), file));

  // Edits one line of a signature text; Base64 lines are edited decoded.
  auto edit_line = [](const std::string& text, std::size_t line,
                      const std::function<void(std::string&)>& edit) {
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < text.size();) {
      std::size_t end = text.find('\n', pos);
      lines.push_back(text.substr(pos, end - pos));
      pos = end + 1;
    }
    if (line == 2) {
      edit(lines[2]);
    } else {
      std::string raw = decode_strict_base64(lines[line]).value();
      edit(raw);
      lines[line] = testing::base64_of(raw);
    }
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  };
  // Flips the lowest bit of one byte, the smallest change that must still fail verification.
  auto flip = [](std::size_t byte) {
    return [byte](std::string& s) { s[byte] = static_cast<char>(s[byte] ^ 1); };
  };
  const std::string sig = signer.sign(file);
  std::string changed_file = file;
  // One changed bit in the signed bytes must fail verification.
  changed_file[3] ^= 4;
  EXPECT_FALSE(minisign_verify_texts(key, sig, changed_file));
  EXPECT_FALSE(minisign_verify_texts(key, edit_line(sig, 1, flip(20)), file));  // signature
  EXPECT_FALSE(minisign_verify_texts(key, edit_line(sig, 2, flip(20)), file));  // trusted comment
  EXPECT_FALSE(minisign_verify_texts(key, edit_line(sig, 3, flip(5)), file));   // global signature
  EXPECT_FALSE(minisign_verify_texts(key, edit_line(sig, 1, flip(4)), file));   // key id
  EXPECT_FALSE(minisign_verify_texts(key, edit_line(sig, 1, [](std::string& s) { s[1] = 'x'; }),
                                     file));                                       // algorithm "Ex"
  EXPECT_FALSE(minisign_verify_texts(key, sig.substr(0, sig.size() - 10), file));  // truncated
  std::string bad = sig;
  bad[sig.find('\n') + 3] = '*';
  EXPECT_FALSE(minisign_verify_texts(key, bad, file));  // bad Base64
  // CR LF lines and trailing empty lines are fine; anything else is not.
  std::string crlf;
  // Inserting CR before each LF turns every line ending into CR LF.
  for (char c : sig) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_TRUE(minisign_verify_texts(key, crlf + "\n\n", file));
  EXPECT_FALSE(minisign_verify_texts(key, sig + "extra\n", file));
}

struct UpdaterFixture {
  FakeService fake;
  std::filesystem::path home = fresh_folder("upd");
  std::shared_ptr<testing::OpenedLog> opened = std::make_shared<testing::OpenedLog>();
  PersonalState personal;
  // Capacity 256, and the receiver subscribes before any install, so every progress event of a
  // test is kept for progress().
  EventChannel events{256};
  std::shared_ptr<EventReceiver> receiver = events.subscribe();
  std::string public_key;

  UpdaterFixture() {
    personal.services = testing::test_services(home / "data", fake.url("/ok"), opened);
    public_key = fake.signer().public_key_base64();
    set_feed("/feed/newer.json");
    std::filesystem::create_directories(home / "Downloads");
  }
  void set_feed(std::string path) {
    // The settings are built at call time from this and the captured path, so a later change to
    // public_key takes effect on the next check or install; an empty path gives an empty feed URL,
    // and the one-second stall limit ends the trickle case.
    personal.services.updater = [this, path] {
      UpdaterSettings s;
      s.feed_url = path.empty() ? "" : fake.url(path);
      s.download_page = "https://site.example/download.html#linux";
      s.public_key = public_key;
      s.feed_client.total_timeout = std::chrono::seconds(3);
      s.download_client.total_timeout = std::chrono::seconds(20);
      s.download_client.head_timeout = std::chrono::seconds(2);
      s.download_client.stall_timeout = std::chrono::seconds(1);
      return s;
    };
  }
  EnvReader env() const {
    return [h = home.string()](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "HOME") return h;
      return std::nullopt;
    };
  }
  std::string check() {
    CommandResult r = check_update(personal);
    return r.ok() ? r.value().dump() : "error:" + r.error().plain();
  }
  // Every install in these tests comes back as an error result, success included: the text to
  // check is the error's plain text.
  std::string install() {
    CommandResult r = install_update(personal, events, env());
    EXPECT_FALSE(r.ok());
    return r.ok() ? "" : r.error().plain();
  }
  // Drains every queued event and expects each to be an "update-progress" one.
  std::vector<json> progress() {
    std::vector<json> out;
    while (auto e = receiver->try_next()) {
      EXPECT_EQ(e->name, "update-progress");
      out.push_back(e->value);
    }
    return out;
  }
  void pend(std::string path, std::string signature) {
    std::lock_guard lock(personal.pending_mutex);
    // Fills the pending slot under its lock with version 0.9.3, the fake's URL and the signature
    // text in Base64.
    personal.pending = PendingUpdate{"0.9.3", fake.url(path), testing::base64_of(signature)};
  }
  std::vector<std::string> debs() {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::recursive_directory_iterator(home)) {
      // Names containing ".deb." are also counted, so leftover partial or temporary files show up
      // too.
      if (e.path().extension() == ".deb" ||
          e.path().filename().string().find(".deb.") != std::string::npos) {
        out.push_back(e.path().string());
      }
    }
    return out;
  }
};

TEST(Updater, CheckUpdate) {
  UpdaterFixture f;
  EXPECT_EQ(f.check(), R"({"current":"0.9.2","notes":"修复了一些问题","version":"0.9.3"})");
  // A successful check stores the package URL from the feed in the pending slot.
  ASSERT_TRUE(f.personal.pending.has_value());
  EXPECT_EQ(f.personal.pending->url, f.fake.url("/pkg/good.deb"));
  // A failed check keeps what the last one found.
  f.set_feed("/feed/500");
  // A server error and an empty feed URL give the same error text, and the pending slot is kept.
  EXPECT_EQ(f.check(), "error:检查更新失败：连不上更新服务器，请检查网络后重试");
  EXPECT_TRUE(f.personal.pending.has_value());
  f.set_feed("");
  EXPECT_EQ(f.check(), "error:检查更新失败：连不上更新服务器，请检查网络后重试");
  f.set_feed("/feed/nonjson");
  // A feed that is not JSON, or one with no newer version, gives null and clears the slot.
  EXPECT_EQ(f.check(), "null");
  EXPECT_FALSE(f.personal.pending.has_value());
  f.set_feed("/feed/newer.json");
  f.check();
  f.set_feed("/feed/same.json");
  EXPECT_EQ(f.check(), "null");
  EXPECT_FALSE(f.personal.pending.has_value());
  f.set_feed("/feed/noentry.json");
  // An entry without a package is still reported (notes null) but leaves no pending update, and
  // install then opens the download page in the browser.
  EXPECT_EQ(f.check(), R"({"current":"0.9.2","notes":null,"version":"0.9.3"})");
  EXPECT_FALSE(f.personal.pending.has_value());
  EXPECT_EQ(f.install(),
            "已在浏览器里打开下载页：下载新版安装包，双击安装即可（安装后，词库和设置都会保留）");
  EXPECT_EQ(f.opened->browser,
            std::vector<std::string>{"https://site.example/download.html#linux"});
}

TEST(Updater, DownloadProgressAndFailures) {
  UpdaterFixture f;
  const std::string sig = f.fake.signer().sign(testing::fake_package());
  f.pend("/pkg/good.deb", sig);
  std::string text = f.install();
  const std::string saved =
      (f.home / "Downloads" / "ostrel-reredizevid-browser_0.9.3_amd64.deb").string();
  EXPECT_EQ(text,
            "新版安装包已下载到「" + saved +
                "」并打开了安装程序：点「安装」、输入开机密码，装好后从应用程序菜单重新打开Veskor"
                "（词库和设置都会保留）。没有弹出安装程序的，双击这个文件安装");
  EXPECT_EQ(read_file(saved), testing::fake_package());
  EXPECT_EQ(f.opened->silent, std::vector<std::string>{saved});
  // Each event is [received, total]; 3670016 bytes is 3.5 MiB, giving three events after each full
  // MiB, with counts above 1, 2 and 3 MiB, and a final [total, total].
  auto events = f.progress();
  ASSERT_EQ(events.size(), 4u);
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i][1], 3670016);
    EXPECT_GT(events[i][0].get<uint64_t>(), (i + 1) * 1048576u);
  }
  EXPECT_EQ(events.back(), json::array({3670016, 3670016}));
  EXPECT_TRUE(f.personal.pending.has_value());  // the slot survives

  f.pend("/pkg/chunked.deb", sig);
  f.install();
  events = f.progress();
  ASSERT_GE(events.size(), 2u);
  // Without Content-Length the total is null until the final event.
  EXPECT_TRUE(events.front()[1].is_null());
  EXPECT_EQ(events.back(), json::array({3670016, 3670016}));

  struct Case {
    std::string path;
    std::string text;
  };
  const std::string hint = "。也可以到官网下载页手动下载安装";
  // A 404 keeps its reason phrase, a redirect chain one hop too long counts as a connection
  // failure, and a trickling body hits the stall limit; none of them sends a progress event.
  const Case cases[] = {
      {"/pkg/404", "下载失败（404 Not Found）" + hint},
      {"/redir/11", "下载失败：连不上下载服务器" + hint},
      {"/pkg/trickle", "下载中断" + hint},
  };
  for (const Case& c : cases) {
    f.pend(c.path, sig);
    EXPECT_EQ(f.install(), c.text) << c.path;
    EXPECT_TRUE(f.progress().empty()) << c.path;
  }
  const uint16_t port = f.fake.port();
  // The fake is stopped after reading its port, so the same pending URL now points at a refused
  // port.
  f.fake.stop();
  {
    std::lock_guard lock(f.personal.pending_mutex);
    f.personal.pending->url = "http://127.0.0.1:" + std::to_string(port) + "/pkg/good.deb";
  }
  EXPECT_EQ(f.install(), "下载失败：连不上下载服务器" + hint);
}

TEST(Updater, OnlyVerifiedPackagesAreSaved) {
  UpdaterFixture f;
  const std::string& pkg = testing::fake_package();
  testing::TestSigner other;
  const std::string hint = "。也可以到官网下载页手动下载安装";
  std::filesystem::remove_all(f.home / "Downloads");
  std::filesystem::create_directories(f.home / "下载");
  // Dl, named by user-dirs.dirs and present, is chosen over "下载", and the later success is checked
  // to land there.
  write_file(f.home / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n");
  std::filesystem::create_directories(f.home / "Dl");
  // A signature from another key, malformed text and an empty text are all refused the same way.
  const std::string bad_texts[] = {other.sign(pkg), "untrusted comment: x\nnot base64\n", ""};
  for (const std::string& sig : bad_texts) {
    f.pend("/pkg/good.deb", sig);
    EXPECT_EQ(f.install(), "下载的安装包没有通过签名校验，已丢弃" + hint);
  }
  // No package, partial or complete, is left anywhere under home.
  EXPECT_TRUE(f.debs().empty());
  // The updater settings read the key at call time, so this empty key applies to the next install.
  f.public_key = "";  // a build without a key refuses everything
  f.pend("/pkg/good.deb", f.fake.signer().sign(pkg));
  EXPECT_EQ(f.install(), "下载的安装包没有通过签名校验，已丢弃" + hint);
  EXPECT_TRUE(f.debs().empty());
  f.public_key = f.fake.signer().public_key_base64();
  // The legacy variant of a valid signature is accepted, and the package is saved under Dl.
  f.pend("/pkg/good.deb", f.fake.signer().sign(pkg, false));  // legacy
  EXPECT_TRUE(f.install().starts_with("新版安装包已下载到「" + (f.home / "Dl").string() + "/"));
  EXPECT_EQ(f.debs().size(), 1u);
}

TEST(Minisign, PackagesSignedByMinisignPass) {
  const auto dir = fresh_folder("minisign");
  const std::string d = dir.string();
  write_file(dir / "pkg.deb", "a package signed by the minisign tool\n");
  // -W makes a key without a password, so the test needs no input; -S writes pkg.deb.minisig next
  // to the file.
  const int rc = std::system(("minisign -G -W -p " + d + "/k.pub -s " + d +
                              "/k.key >/dev/null 2>&1 && minisign -S -s " + d + "/k.key -m " + d +
                              "/pkg.deb >/dev/null 2>&1")
                                 .c_str());
  if (rc != 0) GTEST_SKIP() << "minisign is not installed (scripts/setup installs it)";
  const std::string key = read_file(dir / "k.pub");
  const std::string sig = read_file(dir / "pkg.deb.minisig");
  EXPECT_TRUE(minisign_verify_texts(key, sig, read_file(dir / "pkg.deb")));
  // One added character in the file must fail against a signature made by the tool itself.
  EXPECT_FALSE(minisign_verify_texts(key, sig, "a package signed by the minisign tool!\n"));
}

}  // namespace
}  // namespace ostrel
