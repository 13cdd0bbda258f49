// Batches: the order of their events, cancelling, failures inside a file,
// the counting of kinds, and the downloads of single outputs and of the
// ZIP archive. Most runs use a stand-in for the file job and run the worker
// on the test's own thread, so the events come in a fixed order.
#include "web/batch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/job_control.h"
#include "formats/pdf_image_branch.h"
#include "formats/zip_archive.h"
#include "web/tests/web_test_support.h"
#include "web/uploads.h"

namespace ostrel {
namespace {

using namespace web_testing;
using namespace std::chrono_literals;

// Every span covers offsets 0 to 1 and comes from Source::Rule, so only the kind varies; the batch
// events count spans by this kind.
Span span(Kind kind) {
  return Span{0, 1, kind, Source::Rule};
}

// Runs the worker inline; each file's job is `item`, whose output passes
// from the load step to the mask step inside the loaded document.
BatchRunner inline_runner(
    std::function<Result<BatchItemOutput>(std::string_view name, const LoadProgress&)> item) {
  BatchRunner runner;
  // The work runs before spawn returns, so start_batch posts every event before it returns and
  // take_events sees the whole batch at once.
  runner.spawn = [](std::function<void()> work) { work(); };
  // Calls `item` with the file's name and progress callback. An error passes straight through. On
  // success the output's name, bytes and spans are packed into a LoadedFile for mask to unpack.
  runner.load = [item](AppState&, const Settings&, const std::string&, std::string_view name,
                       std::string_view, const LoadProgress& progress) -> Result<LoadedFile> {
    auto out = item(name, progress);
    if (!out) return std::move(out).error();
    LoadedFile file;
    // The output name goes into the first package entry name so that mask can read it back from
    // the loaded document.
    file.doc.fill_package().entry_names = {out->name};
    file.doc.text = out->bytes;
    file.spans = out->spans;
    return file;
  };
  runner.mask = [](Session&, std::string_view, LoadedFile&& file) -> Result<BatchItemOutput> {
    // at(0) always finds an entry here, because load sets exactly one entry name.
    return BatchItemOutput{file.doc.package().entry_names.at(0), file.doc.text, file.spans};
  };
  return runner;
}

// Keeps files for a batch; their jobs in upload order.
json keep(Fixture& f, const std::vector<std::string>& names) {
  std::vector<UploadedFile> files;
  // Every file gets rel "d" and bytes "x". The job used by these tests reads only the name.
  for (const std::string& name : names) files.push_back(UploadedFile{name, "d", "x"});
  // value() is taken without a check, so an upload refusal stops the test here instead of
  // producing an empty job list.
  const json kept = process_upload(f.state, f.session, "batch", files).value();
  json jobs = json::array();
  // A batch job carries only path and rel. Other fields of the upload reply are dropped.
  for (const json& item : kept) jobs.push_back({{"path", item["path"]}, {"rel", item["rel"]}});
  return jobs;
}

TEST(BatchTest, EventsComeInOrderAndFailuresDoNotStopTheBatch) {
  Fixture f;
  json jobs = keep(f, {"a.txt", "b.txt", "c.txt"});
  // The job order becomes a, an unknown upload, b, c. Index 1 names no kept file, so it fails as
  // expired before any job runs.
  jobs.insert(jobs.begin() + 1, json{{"path", "web:up:0000"}});
  // A fifth job names the first file's upload again with rel "again". The expected events show it
  // loads a.txt a second time.
  jobs.push_back({{"path", "web:up:" + jobs[0]["path"].get<std::string>()}, {"rel", "again"}});
  auto runner = inline_runner(
      [](std::string_view name, const LoadProgress& progress) -> Result<BatchItemOutput> {
        if (name == "b.txt") return error_from_message("文件打不开: 缺了一块");
        if (name == "c.txt") {
          progress(1, 2);
          progress(2, 2);
          return BatchItemOutput{"c（脱敏）.txt", "C", {span(Kind::Phone), span(Kind::Person)}};
        }
        return BatchItemOutput{
            "a（脱敏）.txt",
            "A",
            {span(Kind::Person), span(Kind::Phone), span(Kind::Person), span(Kind::Person)}};
      });
  EXPECT_EQ(ok_text(start_batch(f.state, f.session, {{"files", jobs}}, runner)), "null");
  // Each file starts with a "running" event. Progress adds running events with "page":[i,n]. Only
  // successes get an "out" index, numbered 0, 1, 2 in the order they finish. Kinds list the first
  // kind to appear first: a has Person first (3) then Phone (1), and c has Phone first.
  // total_spans is 4+2+4 = 10, with done 3 and failed 2.
  const std::vector<std::string> expected = {
      R"(batch-item {"count":0,"index":0,"kinds":[],"status":"running"})",
      R"(batch-item {"count":4,"index":0,"kinds":[["人名",3],["手机号",1]],"out":"web:out:0","status":"done"})",
      R"(batch-item {"count":0,"index":1,"kinds":[],"status":"running"})",
      R"(batch-item {"count":0,"index":1,"kinds":[],"message":"文件已过期，请重新添加","status":"error"})",
      R"(batch-item {"count":0,"index":2,"kinds":[],"status":"running"})",
      R"(batch-item {"count":0,"index":2,"kinds":[],"message":"文件打不开: 缺了一块","status":"error"})",
      R"(batch-item {"count":0,"index":3,"kinds":[],"status":"running"})",
      R"(batch-item {"count":0,"index":3,"kinds":[],"page":[1,2],"status":"running"})",
      R"(batch-item {"count":0,"index":3,"kinds":[],"page":[2,2],"status":"running"})",
      R"(batch-item {"count":2,"index":3,"kinds":[["手机号",1],["人名",1]],"out":"web:out:1","status":"done"})",
      R"(batch-item {"count":0,"index":4,"kinds":[],"status":"running"})",
      R"(batch-item {"count":4,"index":4,"kinds":[["人名",3],["手机号",1]],"out":"web:out:2","status":"done"})",
      R"(batch-done {"cancelled":false,"done":3,"failed":2,"out_dir":"web:zip","total_spans":10})",
  };
  EXPECT_EQ(f.take_events(), expected);
  EXPECT_FALSE(f.session->batch_running.load());
  std::lock_guard lock(f.session->mutex);
  // One output is kept per successful job, in job order, so the third output belongs to the
  // repeated upload and keeps its rel.
  ASSERT_EQ(f.session->state.batch_outputs.size(), 3u);
  EXPECT_EQ(f.session->state.batch_outputs[2].rel, "again");
  // The three uploads from keep are still there, including the one used twice.
  EXPECT_EQ(f.session->state.uploads.size(), 3u);  // a batch removes no upload
  EXPECT_TRUE(f.session->state.batch_needs.empty());
}

TEST(BatchTest, CancelStopsBeforeTheNextFile) {
  Fixture f;
  const json jobs = keep(f, {"1.txt", "2.txt", "3.txt", "4.txt", "5.txt"});
  int calls = 0;
  auto runner =
      inline_runner([&](std::string_view name, const LoadProgress&) -> Result<BatchItemOutput> {
        // The user cancels while the second file is worked on.
        if (++calls == 2) {
          EXPECT_EQ(ok_text(cancel_batch(*f.session)), "null");
        }
        return BatchItemOutput{std::string(name), "x", {}};
      });
  ASSERT_TRUE(start_batch(f.state, f.session, {{"files", jobs}}, runner).ok());
  const auto events = f.take_events();
  // Files 3 to 5 never reach the job.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(
      events.back(),
      R"(batch-done {"cancelled":true,"done":2,"failed":0,"out_dir":"web:zip","total_spans":0})");
  // Five events: running and done for each of the two files, then batch-done.
  EXPECT_EQ(events.size(), 5u);
  // A cancel left over from before does not stop the next batch.
  calls = 10;
  ASSERT_TRUE(start_batch(f.state, f.session, {{"files", jobs}}, runner).ok());
  EXPECT_EQ(
      f.take_events().back(),
      R"(batch-done {"cancelled":false,"done":5,"failed":0,"out_dir":"web:zip","total_spans":0})");
  std::lock_guard lock(f.session->mutex);
  EXPECT_EQ(f.session->state.batch_outputs.size(), 5u);  // the earlier outputs are gone
}

TEST(BatchTest, TheRestOfACancelledBatchKeepsWhatWasDone) {
  Fixture f;
  const json jobs = keep(f, {"1.txt", "2.txt", "3.txt"});
  int calls = 0;
  auto runner =
      inline_runner([&](std::string_view name, const LoadProgress&) -> Result<BatchItemOutput> {
        // Cancelling during the first file lets it finish and stops the batch before file 2.
        if (++calls == 1) {
          EXPECT_TRUE(cancel_batch(*f.session).ok());
        }
        return BatchItemOutput{std::string(name), "x", {}};
      });
  ASSERT_TRUE(start_batch(f.state, f.session, {{"files", jobs}}, runner).ok());
  f.take_events();
  const json rest = json::array({jobs[1], jobs[2]});
  // With "keep": true, the new outputs are appended to the kept ones. Without it, as in the
  // previous test, a new batch replaces them.
  ASSERT_TRUE(start_batch(f.state, f.session, {{"files", rest}, {"keep", true}}, runner).ok());
  const auto events = f.take_events();
  // The new outputs are numbered after the kept one.
  EXPECT_EQ(events[1],
            R"(batch-item {"count":0,"index":0,"kinds":[],"out":"web:out:1","status":"done"})");
  EXPECT_EQ(
      events.back(),
      R"(batch-done {"cancelled":false,"done":2,"failed":0,"out_dir":"web:zip","total_spans":0})");
  EXPECT_EQ(calls, 3);  // no file was done twice
  std::lock_guard lock(f.session->mutex);
  ASSERT_EQ(f.session->state.batch_outputs.size(), 3u);
  EXPECT_EQ(f.session->state.batch_outputs[0].name, "1.txt");
  EXPECT_EQ(f.session->state.batch_outputs[2].name, "3.txt");
}

TEST(BatchTest, AnExceptionFailsOneFileAndTheBatchStillEnds) {
  Fixture f;
  const json jobs = keep(f, {"a.txt", "b.txt"});
  auto runner =
      inline_runner([](std::string_view name, const LoadProgress&) -> Result<BatchItemOutput> {
        // A thrown exception, not an error Result, comes out of the job here. The batch turns it
        // into a failed item whose message is the fixed prefix plus what().
        if (name == "a.txt") throw std::runtime_error("boom");
        return BatchItemOutput{"b（脱敏）.txt", "B", {}};
      });
  ASSERT_TRUE(start_batch(f.state, f.session, {{"files", jobs}}, runner).ok());
  const auto events = f.take_events();
  // running and error for a, running and done for b, then batch-done.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(
      events[1],
      R"(batch-item {"count":0,"index":0,"kinds":[],"message":"处理失败：boom","status":"error"})");
  EXPECT_EQ(
      events[4],
      R"(batch-done {"cancelled":false,"done":1,"failed":1,"out_dir":"web:zip","total_spans":0})");
  EXPECT_FALSE(f.session->batch_running.load());
}

TEST(BatchTest, FilesKeptForABatchReadyAThreadUnlessItRuns) {
  Fixture f;
  std::vector<std::size_t> asks;
  BatchRunner runner;
  // prepare is recorded rather than run, so the test sees each limit it is asked with.
  runner.prepare = [&](std::size_t limit) { asks.push_back(limit); };
  prepare_batch_thread(*f.state, *f.session, runner);
  // When no batch runs, the limit passed is the number of engines in the app state.
  EXPECT_EQ(asks, std::vector<std::size_t>{f.state->engines->size()});
  f.session->batch_running.store(true);
  prepare_batch_thread(*f.state, *f.session, runner);
  // While a batch runs, prepare is not called again.
  EXPECT_EQ(asks.size(), 1u);
  f.session->batch_running.store(false);
  // A runner with no prepare set must be tolerated when no batch runs.
  prepare_batch_thread(*f.state, *f.session, BatchRunner{});  // no readying: nothing happens
}

TEST(BatchTest, StartRefusals) {
  Fixture f;
  const json jobs = keep(f, {"a.txt"});
  auto runner = inline_runner([](std::string_view, const LoadProgress&) -> Result<BatchItemOutput> {
    return BatchItemOutput{"a", "x", {}};
  });
  struct Case {
    json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{{"files", json::array()}}, "还没有添加文件"},
      {nullptr, "参数 files 不对：类型不对：应为数组，收到的是空值 null"},
      {{{"files", "a"}}, R"(参数 files 不对：类型不对：应为数组，收到的是文字 "a")"},
      {{{"files", json::array({json::object()})}}, "参数 files 不对：缺少 path"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_text(start_batch(f.state, f.session, c.args, runner)), c.error);
  f.session->batch_running.store(true);
  EXPECT_EQ(error_text(start_batch(f.state, f.session, {{"files", jobs}}, runner)),
            "上一批还在处理中");
  f.session->batch_running.store(false);
  BatchRunner no_thread = runner;
  // Thread creation failing is modelled as std::system_error from spawn, which is what std::thread
  // reports when no thread can be made.
  no_thread.spawn = [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "线程不够");
  };
  const std::string refused =
      error_text(start_batch(f.state, f.session, {{"files", jobs}}, no_thread));
  // Only the start is compared, since the rest of the text comes from the system error's what().
  EXPECT_TRUE(refused.starts_with("批量处理没能开始：线程不够")) << refused;
  // The running flag is set again to false after spawn throws. Without that, the final start_batch
  // would be refused as already running.
  EXPECT_FALSE(f.session->batch_running.load());
  // A refused start posts no events, not even batch-done.
  EXPECT_TRUE(f.take_events().empty());
  EXPECT_TRUE(start_batch(f.state, f.session, {{"files", jobs}}, runner).ok());
}

TEST(BatchTest, DownloadsNameOneOutputOrAll) {
  Fixture f;
  EXPECT_EQ(f.error("batch_download", {{"path", "web:zip"}}), "还没有处理结果");
  {
    std::lock_guard lock(f.session->mutex);
    // Each output is {rel, name, bytes}.
    f.session->state.batch_outputs = {{"", "一.txt", "1"}, {"", "二.txt", "2"}};
  }
  // A single leading '+' is accepted, so "+1" selects the second output.
  EXPECT_EQ(downloaded(f.ok("batch_download", {{"path", "web:out:+1"}})), "2");
  EXPECT_EQ(f.ok("batch_download", {{"path", "web:out:0"}})["download"]["name"], "一.txt");
  EXPECT_TRUE(f.ok("batch_download", {{"path", "web:out:0"}})["result"].is_null());
  for (const json& args :
       {json{{"path", "web:out:"}}, json{{"path", "web:out:-1"}}, json{{"path", "web:out:1x"}},
        json{{"path", "web:out:2"}}, json{{"path", "web:out:++1"}}, json{{"path", " web:out:1"}},
        json{{"path", "web:out:18446744073709551617"}},
        json{{"path", "web:out:18446744073709551616"}}, json::object(), json(nullptr)}) {
    EXPECT_EQ(f.error("batch_download", args), "找不到这个文件") << args;
  }
  // A path that is not a string is a type error, not a missing file.
  EXPECT_EQ(f.error("batch_download", {{"path", 1}}),
            "参数 path 不对：类型不对：应为文字，收到的是整数 1");
}

TEST(BatchTest, ZipEntryNamesAreCleanedAndClashesNumbered) {
  const std::string name = "合同（脱敏）.docx";
  // All nine outputs share one name, which forces clashes. The last three have folders that need
  // cleaning and names with control bytes.
  const std::vector<BatchOutput> outputs = {{"", name, ""},
                                            {"", name, ""},
                                            {"", name, ""},
                                            {"a", name, ""},
                                            {"b", name, ""},
                                            {"a/", name, ""},
                                            {"../../y", "z.txt", ""},
                                            {"C:\\x\\.\\y", "z.txt", ""},
                                            {"x\x01/\x7f", "n\x02.txt", ""}};
  EXPECT_EQ(zip_entry_names(outputs),
            (std::vector<std::string>{name, "2-" + name, "3-2-" + name, "a/" + name, "b/" + name,
                                      "2-a/" + name, "y/z.txt", "x/y/z.txt", "x/n.txt"}));
  struct Case {
    std::string rel;
    std::string folder;
  };
  const std::vector<Case> cases = {
      {"", ""},      {"a/b", "a/b"}, {"\\a\\\\b\\", "a/b"}, {"./../a/..", "a"},
      {"D:/a", "a"}, {"/c:/a", "a"}, {"a/D:", "a/D:"},      {"资料/合同", "资料/合同"},
      {"\n\t", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_entry_folder(c.rel), c.folder) << c.rel;
  // The day is UTC+8's: 17:00 UTC is the next day there.
  EXPECT_EQ(batch_zip_name(1709571599), "脱敏结果-20240305.zip");  // 16:59:59Z
  // 07:59:59Z plus 8 hours is 15:59:59, still on the 4th.
  EXPECT_EQ(batch_zip_name(1709539199), "脱敏结果-20240304.zip");  // 07:59:59Z
}

// Every local header of the archive: (name, flags, DOS time, DOS date).
std::vector<std::tuple<std::string, uint16_t, uint16_t, uint16_t>> local_headers(
    const std::string& zip) {
  // Reads a little-endian 16-bit field, as ZIP stores them.
  auto u16 = [&](std::size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(zip[at]) |
                                 (static_cast<unsigned char>(zip[at + 1]) << 8));
  };
  std::vector<std::tuple<std::string, uint16_t, uint16_t, uint16_t>> out;
  // Walks each local file header signature. Offsets follow the ZIP local header: flags at 6, time
  // at 10, date at 12, name length at 26, name from 30.
  for (std::size_t at = zip.find("PK\x03\x04"); at != std::string::npos;
       at = zip.find("PK\x03\x04", at + 4)) {
    const uint16_t name_len = u16(at + 26);
    out.emplace_back(zip.substr(at + 30, name_len), u16(at + 6), u16(at + 10), u16(at + 12));
  }
  return out;
}

// A real batch on the engine and its own thread: a Word file and a text
// file in two folders, masked with the session's table, downloaded as one
// archive whose entries are dated in UTC+8 and flagged as UTF-8.
TEST(BatchTest, ArchiveEntriesAreDatedInUtc8) {
  struct Case {
    int64_t unix_seconds;
    uint16_t date;
    uint16_t time;
  };
  // DOS date is (year-1980)<<9 | month<<5 | day, and time is hour<<11 | minute<<5 | seconds/2.
  // 0x0021 is 1980-01-01 at 00:00. 315532800 is 1980-01-01 00:00 UTC, and subtracting 28800 (8 h)
  // gives midnight in UTC+8. 951782400 is 08:00 in UTC+8, so time is 8<<11. 1765817999 is
  // 2025-12-16 00:59:59 in UTC+8, and 59 seconds halve to 29.
  const Case cases[] = {
      {0, 0x0021, 0},                                               // before 1980: its first moment
      {315'532'800 - 28'800, 0x0021, 0},                            // 1980-01-01 00:00 in UTC+8
      {951'782'400, (20 << 9) | (2 << 5) | 29, 8 << 11},            // 2000-02-29 00:00 UTC
      {1'765'817'999, (45 << 9) | (12 << 5) | 16, (59 << 5) | 29},  // the next day in UTC+8
  };
  for (const Case& c : cases) {
    const ZipDosTime t = zip_time_utc8(c.unix_seconds);
    EXPECT_EQ(t.date, c.date) << c.unix_seconds;
    EXPECT_EQ(t.time, c.time) << c.unix_seconds;
  }
}

TEST(BatchTest, BlackingOutTakesTheFilesWithPagesAndMasksTheRest) {
  Fixture f;
  BatchRunner base;
  std::vector<std::string> masked;
  base.mask = [&](Session&, std::string_view name, LoadedFile&& file) -> Result<BatchItemOutput> {
    masked.emplace_back(name);
    return BatchItemOutput{"a（脱敏）.docx", "W", file.spans};
  };
  // blacking_out sends a file with a PDF page layer to the given export function and every other
  // file to base.mask.
  const BatchRunner runner = blacking_out(
      base, [](const Document& doc, const std::vector<Span>& spans) -> Result<BlackoutFile> {
        EXPECT_EQ(doc.text, "张三");
        EXPECT_EQ(spans.size(), 1u);
        // Outside a batch, job_page_step gives no stop, so the export goes on to return its bytes.
        if (auto stop = job_page_step(1, 2)) return std::move(*stop);
        return BlackoutFile{"%PDF-", "pdf"};
      });
  auto loaded = [](bool pages) {
    LoadedFile file;
    // Only the PdfLayer body decides the black-out path. The Word case has none.
    file.doc.kind = pages ? FileKind::Pdf : FileKind::Word;
    file.doc.text = "张三";
    if (pages) file.doc.body = PdfLayer{};
    file.spans = {span(Kind::Person)};
    return file;
  };
  auto pdf = runner.mask(*f.session, "扫描（脱敏）.pdf", loaded(true));
  ASSERT_TRUE(pdf) << pdf.error().full();
  // The black-out output keeps the caller's name with its marker swapped, takes the export's
  // bytes, and keeps the loaded spans.
  EXPECT_EQ(pdf->name, "扫描（涂黑）.pdf");
  EXPECT_EQ(pdf->bytes, "%PDF-");
  EXPECT_EQ(pdf->spans.size(), 1u);
  EXPECT_FALSE(pdf->draft);
  auto word = runner.mask(*f.session, "a.docx", loaded(false));
  ASSERT_TRUE(word);
  EXPECT_EQ(word->bytes, "W");
  // base.mask ran only for the Word file.
  EXPECT_EQ(masked, std::vector<std::string>{"a.docx"});
  EXPECT_EQ(f.ok("status")["mapping_count"], 0);  // a black-out has no placeholders
}

TEST(BatchTest, ABlackOutInABatchReportsItsPagesAndStopsOnCancel) {
  Fixture f;
  const json jobs = keep(f, {"a.pdf", "b.pdf", "c.pdf"});
  BatchRunner base = inline_runner([](std::string_view name, const LoadProgress&) {
    return Result<BatchItemOutput>(BatchItemOutput{std::string(name), "x", {span(Kind::Person)}});
  });
  auto load = base.load;
  // Wraps load so every file gets a PdfLayer body, which sends all three through the black-out
  // export.
  base.load = [load](AppState& state, const Settings& settings, const std::string& dict,
                     std::string_view name, std::string_view bytes,
                     const LoadProgress& progress) -> Result<LoadedFile> {
    auto file = load(state, settings, dict, name, bytes, progress);
    if (file) file->doc.body = PdfLayer{};
    return file;
  };
  int exports = 0;
  const BatchRunner runner =
      blacking_out(base, [&](const Document&, const std::vector<Span>&) -> Result<BlackoutFile> {
        ++exports;
        for (std::size_t page = 1; page <= 2; ++page) {
          // The user cancels during the second file's first page.
          if (exports == 2 && page == 1) {
            EXPECT_TRUE(cancel_batch(*f.session).ok());
          }
          if (auto stop = job_page_step(page, 2)) return std::move(*stop);
        }
        return BlackoutFile{"%PDF-", "pdf"};
      });
  ASSERT_TRUE(start_batch(f.state, f.session, {{"files", jobs}}, runner).ok());
  const std::vector<std::string> expected = {
      R"(batch-item {"count":0,"index":0,"kinds":[],"status":"running"})",
      R"(batch-item {"count":0,"index":0,"kinds":[],"page":[1,2],"status":"running"})",
      R"(batch-item {"count":0,"index":0,"kinds":[],"page":[2,2],"status":"running"})",
      R"(batch-item {"count":1,"index":0,"kinds":[["人名",1]],"out":"web:out:0","status":"done"})",
      R"(batch-item {"count":0,"index":1,"kinds":[],"status":"running"})",
      R"(batch-item {"count":0,"index":1,"kinds":[],"message":"已取消","status":"error"})",
      R"(batch-done {"cancelled":true,"done":1,"failed":1,"out_dir":"web:zip","total_spans":1})",
  };
  EXPECT_EQ(f.take_events(), expected);
  // The third file is never exported.
  EXPECT_EQ(exports, 2);
  std::lock_guard lock(f.session->mutex);
  ASSERT_EQ(f.session->state.batch_outputs.size(), 1u);
  // The kept output carries the black-out name, not the name from base's load.
  EXPECT_EQ(f.session->state.batch_outputs[0].name, "a（涂黑）.pdf");
}

TEST(BatchTest, RealBatchOfWordAndTextIntoOneArchive) {
  Fixture f;
  const std::string text = "张三的手机是13812345678";
  // Each file is {name, rel, bytes}. The second rel "../../y" should clean to folder "y" in the
  // archive.
  std::vector<UploadedFile> files = {{"合同.docx", "x", ""}, {"合同.txt", "../../y", ""}};
  const std::string docx = word_file(text);
  files[0].bytes = docx;
  files[1].bytes = text;
  const json kept = process_upload(f.state, f.session, "batch", files).value();
  json jobs = json::array();
  for (const json& item : kept) jobs.push_back({{"path", item["path"]}, {"rel", item["rel"]}});
  // No runner is given here, so the batch runs on the engine with its own thread. The loop below
  // polls for events every 5 ms until batch-done, and gives up after 30 s.
  ASSERT_EQ(f.ok("batch_start", {{"files", jobs}}), nullptr);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  std::vector<std::string> events;
  while (events.empty() || !events.back().starts_with("batch-done")) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(5ms);
    for (std::string& e : f.take_events()) events.push_back(std::move(e));
  }
  EXPECT_EQ(
      events.back(),
      R"(batch-done {"cancelled":false,"done":2,"failed":0,"out_dir":"web:zip","total_spans":4})");
  // Downloaded at 2025-12-15 16:59:59 UTC: the next day in UTC+8.
  CommandResult got = batch_download_at(*f.session, {{"path", "web:zip"}}, 1765817999);
  ASSERT_TRUE(got.ok());
  json reply = got.value();
  const std::string zip = downloaded(reply);
  EXPECT_EQ(reply["download"]["name"], "脱敏结果-20251216.zip");
  const auto headers = local_headers(zip);
  ASSERT_EQ(headers.size(), 2u);
  // Entries keep job order and are placed under their cleaned rel folders.
  EXPECT_EQ(std::get<0>(headers[0]), "x/合同（脱敏）.docx");
  EXPECT_EQ(std::get<0>(headers[1]), "y/合同（脱敏）.txt");
  for (const auto& [name, flags, time, date] : headers) {
    EXPECT_TRUE(flags & 0x0800) << name;  // UTF-8 names
    EXPECT_EQ(date, 0x5b90) << name;      // 2025-12-16
    EXPECT_EQ(time, 0x77d) << name;       // 00:59:58
  }
  auto read = read_zip(zip, LoadLimits{});
  ASSERT_TRUE(read) << read.error().full();
  // The second entry is the text file. Its name and phone number are replaced by numbered
  // placeholders from the session's table.
  EXPECT_EQ(read->bytes[1], "[人名1]的手机是[手机号1]");
  EXPECT_FALSE(f.session->batch_running.load());
}

}  // namespace
}  // namespace ostrel
