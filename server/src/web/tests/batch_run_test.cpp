// Files shared between batch threads: whatever thread loads a file and in
// whatever order, each session's events and outputs are those of its files
// run one after the other on one thread; page reports of a file loaded ahead
// wait for its turn; a cancel drops the files loaded ahead; no batch runs
// further ahead than the look-ahead allows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "web/batch.h"
#include "web/tests/web_test_support.h"
#include "web/uploads.h"

namespace ostrel {
namespace {

using namespace web_testing;
using namespace std::chrono_literals;

// Opens once; waiting gives up after ten seconds (false).
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    wake_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, 10s, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool open_ = false;
};

// Threads started as batch threads, joined at the end of the test.
struct Threads {
  std::mutex mutex;
  std::vector<std::thread> started;
  ~Threads() { join(); }
  void join() {
    for (;;) {
      std::thread t;
      {
        std::lock_guard lock(mutex);
        if (started.empty()) return;
        t = std::move(started.back());
        started.pop_back();
      }
      t.join();
    }
  }
  std::function<void(std::function<void()>)> spawn() {
    return [this](std::function<void()> work) {
      std::lock_guard lock(mutex);
      started.emplace_back(std::move(work));
    };
  }
};

json keep(const StatePtr& state, const SessionPtr& session, const std::vector<std::string>& names) {
  std::vector<UploadedFile> files;
  for (const std::string& name : names) files.push_back(UploadedFile{name, "d", "x"});
  const json kept = process_upload(state, session, "batch", files).value();
  json jobs = json::array();
  for (const json& item : kept) jobs.push_back({{"path", item["path"]}, {"rel", item["rel"]}});
  return jobs;
}

std::vector<std::string> take_events(EventReceiver& events) {
  std::vector<std::string> out;
  while (auto e = events.try_next()) out.push_back(e->name + " " + e->value.dump());
  return out;
}

// A loaded stand-in whose masked copy is its name.
LoadedFile loaded_file(std::string_view name) {
  LoadedFile file;
  file.doc.text = std::string(name);
  return file;
}

// A masked copy still to be written: its text.
MaskDraft draft_of(std::string text) {
  MaskDraft draft;
  draft.text = std::move(text);
  return draft;
}

// The session's outputs are the masked copies of `names`, in that order.
void expect_outputs_in_order(Session& session, const std::vector<std::string>& names) {
  std::lock_guard lock(session.mutex);
  ASSERT_EQ(session.state.batch_outputs.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(session.state.batch_outputs[i].bytes, names[i]);
}

BatchRunner plain_mask_runner(Threads& threads) {
  BatchRunner runner;
  runner.spawn = threads.spawn();
  runner.board = std::make_shared<BatchBoard>();
  runner.mask = [](Session&, std::string_view name, LoadedFile&& file) -> Result<BatchItemOutput> {
    return BatchItemOutput{std::string(name), file.doc.text, {}};
  };
  return runner;
}

// The batch's first file is held while the test's thread works on the
// files after it, as an idle batch thread would.
TEST(BatchRunTest, FilesLoadedAheadWaitForTheirTurnAndTheLookAheadIsKept) {
  Fixture f;
  Threads threads;
  Gate first_started;
  Gate first_may_end;
  BatchRunner runner = plain_mask_runner(threads);
  runner.load = [&](AppState&, const Settings&, const std::string&, std::string_view name,
                    std::string_view, const LoadProgress& progress) -> Result<LoadedFile> {
    if (name == "0.txt") {
      first_started.open();
      if (!first_may_end.wait()) return error_from_message("the test gave up");
    }
    if (name == "1.txt") {
      progress(1, 2);
      progress(2, 2);
    }
    return loaded_file(name);
  };
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back(std::to_string(i) + ".txt");
  const json jobs = keep(f.state, f.session, names);
  ASSERT_EQ(ok_text(start_batch(f.state, f.session, {{"files", jobs}}, runner)), "null");
  ASSERT_TRUE(first_started.wait());
  std::size_t taken = 0;
  while (auto run = runner.board->neediest()) {
    ASSERT_TRUE(run->work_one());
    ++taken;
  }
  EXPECT_EQ(taken, BatchRun::kLookAhead - 1);
  // The first file still runs: nothing after its "running" went out.
  EXPECT_EQ(f.take_events(),
            std::vector<std::string>{
                R"(batch-item {"count":0,"index":0,"kinds":[],"status":"running"})"});
  first_may_end.open();
  threads.join();
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string index = std::to_string(i);
    expected.push_back(R"(batch-item {"count":0,"index":)" + index +
                       R"(,"kinds":[],"status":"running"})");
    if (i == 1) {
      expected.push_back(
          R"(batch-item {"count":0,"index":1,"kinds":[],"page":[1,2],"status":"running"})");
      expected.push_back(
          R"(batch-item {"count":0,"index":1,"kinds":[],"page":[2,2],"status":"running"})");
    }
    expected.push_back(R"(batch-item {"count":0,"index":)" + index +
                       R"(,"kinds":[],"out":"web:out:)" + index + R"(","status":"done"})");
  }
  expected.push_back(
      R"(batch-done {"cancelled":false,"done":12,"failed":0,"out_dir":"web:zip","total_spans":0})");
  expected.erase(expected.begin());  // taken above
  EXPECT_EQ(f.take_events(), expected);
  expect_outputs_in_order(*f.session, names);
}

// Batch B's thread, its own file done, takes A's files up to the
// look-ahead while A's first file is held. It then waits instead of
// leaving: once the first file is done, it takes A's later files while
// A's own thread is held again, at file 8.
TEST(BatchRunTest, AThreadWithNothingToTakeWaitsForTheLookAheadToMove) {
  Fixture a;
  Fixture b;
  Threads threads;
  Gate first_may_end;
  Gate eighth_may_end;
  Gate ninth_started;
  std::mutex mutex;
  std::condition_variable loaded;
  std::size_t loads = 0;
  BatchRunner runner = plain_mask_runner(threads);
  runner.load = [&](AppState&, const Settings&, const std::string&, std::string_view name,
                    std::string_view, const LoadProgress&) -> Result<LoadedFile> {
    if (name == "a0.txt" && !first_may_end.wait()) return error_from_message("the test gave up");
    if (name == "a8.txt" && !eighth_may_end.wait()) return error_from_message("the test gave up");
    if (name == "a9.txt") ninth_started.open();
    {
      std::lock_guard lock(mutex);
      ++loads;
    }
    loaded.notify_all();
    return loaded_file(name);
  };
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back("a" + std::to_string(i) + ".txt");
  const json a_jobs = keep(a.state, a.session, names);
  const json b_jobs = keep(b.state, b.session, {"b0.txt"});
  ASSERT_TRUE(start_batch(a.state, a.session, {{"files", a_jobs}}, runner).ok());
  ASSERT_TRUE(start_batch(b.state, b.session, {{"files", b_jobs}}, runner).ok());
  {
    // b0 and a1 to a7; then B's thread has nothing to take.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(loaded.wait_for(lock, 10s, [&] { return loads == BatchRun::kLookAhead; }));
  }
  first_may_end.open();
  // Whichever thread holds a8, the other one takes a9.
  EXPECT_TRUE(ninth_started.wait());
  eighth_may_end.open();
  threads.join();
  expect_outputs_in_order(*a.session, names);
}

TEST(BatchRunTest, ACancelDropsTheFilesLoadedAhead) {
  Fixture f;
  Threads threads;
  Gate first_started;
  Gate first_may_end;
  BatchRunner runner = plain_mask_runner(threads);
  runner.load = [&](AppState&, const Settings&, const std::string&, std::string_view name,
                    std::string_view, const LoadProgress&) -> Result<LoadedFile> {
    if (name == "a.txt") {
      first_started.open();
      if (!first_may_end.wait()) return error_from_message("the test gave up");
    }
    return loaded_file(name);
  };
  const json jobs = keep(f.state, f.session, {"a.txt", "b.txt", "c.txt"});
  ASSERT_TRUE(start_batch(f.state, f.session, {{"files", jobs}}, runner).ok());
  ASSERT_TRUE(first_started.wait());
  auto run = runner.board->neediest();
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->work_one());  // b.txt, loaded ahead
  EXPECT_EQ(ok_text(cancel_batch(*f.session)), "null");
  first_may_end.open();
  threads.join();
  EXPECT_EQ(
      f.take_events(),
      (std::vector<std::string>{
          R"(batch-item {"count":0,"index":0,"kinds":[],"status":"running"})",
          R"(batch-item {"count":0,"index":0,"kinds":[],"out":"web:out:0","status":"done"})",
          R"(batch-done {"cancelled":true,"done":1,"failed":0,"out_dir":"web:zip","total_spans":0})"}));
  EXPECT_FALSE(run->work_one());
  EXPECT_EQ(runner.board->neediest(), nullptr);
  EXPECT_FALSE(f.session->batch_running.load());
  std::lock_guard lock(f.session->mutex);
  EXPECT_EQ(f.session->state.batch_outputs.size(), 1u);
  EXPECT_TRUE(f.session->state.batch_needs.empty());
}

// A file masked before the cancel, while the copy before it was still
// being written, ends as it would have had the cancel come during its
// masking: it is reported done, and the file after it is never masked.
TEST(BatchRunTest, ACancelAfterAFileIsMaskedStillReportsIt) {
  Fixture f;
  Threads threads;
  Gate first_writing;
  Gate first_may_end;
  std::atomic<int> masks = 0;
  BatchRunner runner = plain_mask_runner(threads);
  runner.load = [&](AppState&, const Settings&, const std::string&, std::string_view name,
                    std::string_view,
                    const LoadProgress&) -> Result<LoadedFile> { return loaded_file(name); };
  runner.mask = [&](Session&, std::string_view name, LoadedFile&& file) -> Result<BatchItemOutput> {
    ++masks;
    return BatchItemOutput{std::string(name), "", {}, draft_of(file.doc.text)};
  };
  runner.write = [&](BatchItemOutput&& item) -> Result<BatchItemOutput> {
    if (item.name == "a.txt") {
      first_writing.open();
      if (!first_may_end.wait()) return error_from_message("the test gave up");
    }
    item.bytes = std::move(item.draft->text);
    item.draft.reset();
    return std::move(item);
  };
  const json jobs = keep(f.state, f.session, {"a.txt", "b.txt", "c.txt"});
  ASSERT_TRUE(start_batch(f.state, f.session, {{"files", jobs}}, runner).ok());
  ASSERT_TRUE(first_writing.wait());
  auto run = runner.board->neediest();
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->work_one());  // b.txt, loaded, masked and written ahead
  EXPECT_EQ(masks.load(), 2);
  EXPECT_EQ(ok_text(cancel_batch(*f.session)), "null");
  first_may_end.open();
  threads.join();
  EXPECT_EQ(
      f.take_events(),
      (std::vector<std::string>{
          R"(batch-item {"count":0,"index":0,"kinds":[],"status":"running"})",
          R"(batch-item {"count":0,"index":0,"kinds":[],"out":"web:out:0","status":"done"})",
          R"(batch-item {"count":0,"index":1,"kinds":[],"status":"running"})",
          R"(batch-item {"count":0,"index":1,"kinds":[],"out":"web:out:1","status":"done"})",
          R"(batch-done {"cancelled":true,"done":2,"failed":0,"out_dir":"web:zip","total_spans":0})"}));
  EXPECT_EQ(masks.load(), 2);
  EXPECT_FALSE(run->work_one());
  EXPECT_EQ(runner.board->neediest(), nullptr);
  EXPECT_FALSE(f.session->batch_running.load());
  std::lock_guard lock(f.session->mutex);
  ASSERT_EQ(f.session->state.batch_outputs.size(), 2u);
  EXPECT_EQ(f.session->state.batch_outputs[1].bytes, "b.txt");
}

// What a stand-in file does, read from its name: "{session}-{index}-{kind}
// -{pages}-{micros}.txt", kind one of ok, bad (a load error), boom (a load
// exception), nomask (a mask error), throws (a mask exception), nowrite (an
// error writing the masked copy), wthrows (an exception writing it).
struct FilePlan {
  std::string kind;
  int pages = 0;
  int micros = 0;
};

FilePlan plan_of(std::string_view name) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : name.substr(0, name.size() - 4)) {
    if (c == '-') {
      parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  parts.push_back(part);
  return FilePlan{parts.at(2), std::stoi(parts.at(3)), std::stoi(parts.at(4))};
}

// Random batches of several sessions run side by side on threads sharing
// their files, against the same batches run one after the other on the
// test's own thread. The mask step numbers each session's files as it
// goes, as the session's mapping does, so a file masked out of turn shows.
// Shared threads also run masking split in two, the copies written while
// later files are masked: the events and outputs must not change.
TEST(BatchRunTest, SharedThreadsGiveWhatOneThreadPerBatchGives) {
  std::mt19937 random(20261215);
  for (int round = 0; round < 6; ++round) {
    Fixture f;
    constexpr int kSessions = 5;
    std::vector<SessionPtr> sessions;
    std::vector<std::shared_ptr<EventReceiver>> receivers;
    std::vector<json> batches;
    for (int s = 0; s < kSessions; ++s) {
      sessions.push_back(session_for(*f.state, std::string(31, 'a') + char('a' + s)));
      receivers.push_back(sessions.back()->events.subscribe());
      std::vector<std::string> names;
      const int files = 1 + static_cast<int>(random() % 30);
      for (int i = 0; i < files; ++i) {
        static const char* const kKinds[] = {"ok",     "ok",      "ok",     "ok",   "ok",
                                             "ok",     "ok",      "bad",    "boom", "nomask",
                                             "throws", "nowrite", "wthrows"};
        names.push_back(std::to_string(s) + "-" + std::to_string(i) + "-" + kKinds[random() % 13] +
                        "-" + std::to_string(random() % 3) + "-" + std::to_string(random() % 400) +
                        ".txt");
      }
      batches.push_back(keep(f.state, sessions.back(), names));
    }

    std::mutex count_mutex;
    std::map<const Session*, int> masked;
    std::map<const Session*, int> masking;  // masks of the session under way
    bool overlapped = false;
    BatchRunner runner;
    runner.load = [&](AppState&, const Settings&, const std::string&, std::string_view name,
                      std::string_view, const LoadProgress& progress) -> Result<LoadedFile> {
      const FilePlan plan = plan_of(name);
      std::this_thread::sleep_for(std::chrono::microseconds(plan.micros));
      for (int p = 1; p <= plan.pages; ++p) progress(p, plan.pages);
      if (plan.kind == "bad") return error_from_message("打不开");
      if (plan.kind == "boom") throw std::runtime_error("boom");
      LoadedFile file = loaded_file(name);
      file.spans.assign(plan.pages + 1, Span{0, 1, Kind::Phone, Source::Rule});
      return file;
    };
    // The second half of masking: fails as the file's kind says, after a
    // while, so that later files are masked meanwhile.
    const auto write = [](BatchItemOutput&& item) -> Result<BatchItemOutput> {
      if (!item.draft) return std::move(item);
      const FilePlan plan = plan_of(item.name);
      std::this_thread::sleep_for(std::chrono::microseconds(plan.micros / 2));
      if (plan.kind == "nowrite") return error_from_message("压缩失败");
      if (plan.kind == "wthrows") throw std::runtime_error("write");
      item.bytes = std::move(item.draft->text);
      item.draft.reset();
      return std::move(item);
    };
    bool split = false;
    runner.mask = [&](Session& session, std::string_view name,
                      LoadedFile&& file) -> Result<BatchItemOutput> {
      int number = 0;
      {
        std::lock_guard lock(count_mutex);
        if (masking[&session]++ > 0) overlapped = true;
        number = ++masked[&session];
      }
      std::this_thread::sleep_for(50us);
      {
        std::lock_guard lock(count_mutex);
        --masking[&session];
      }
      const FilePlan plan = plan_of(name);
      if (plan.kind == "nomask") return error_from_message("写不回去");
      if (plan.kind == "throws") throw std::runtime_error("mask");
      BatchItemOutput item{std::string(name), "", file.spans,
                           draft_of(file.doc.text + "#" + std::to_string(number))};
      if (split) return item;
      return write(std::move(item));
    };
    auto run_all = [&](bool shared, bool split_mask) {
      Threads threads;
      BatchRunner r = runner;
      split = split_mask;
      if (split_mask) r.write = write;
      if (shared) {
        r.spawn = threads.spawn();
        r.board = std::make_shared<BatchBoard>();
      } else {
        r.spawn = [](std::function<void()> work) { work(); };
      }
      masked.clear();
      for (int s = 0; s < kSessions; ++s) {
        EXPECT_TRUE(start_batch(f.state, sessions[s], {{"files", batches[s]}}, r).ok());
      }
      threads.join();
      std::vector<std::vector<std::string>> out;
      for (int s = 0; s < kSessions; ++s) {
        out.push_back(take_events(*receivers[s]));
        std::lock_guard lock(sessions[s]->mutex);
        for (const BatchOutput& o : sessions[s]->state.batch_outputs)
          out.back().push_back(o.name + " " + o.bytes);
        EXPECT_FALSE(sessions[s]->batch_running.load());
      }
      return out;
    };
    const auto one_by_one = run_all(false, false);
    const auto shared = run_all(true, false);
    const auto shared_split = run_all(true, true);
    for (int s = 0; s < kSessions; ++s) {
      EXPECT_EQ(shared[s], one_by_one[s]) << "round " << round << ", session " << s;
      EXPECT_EQ(shared_split[s], one_by_one[s]) << "round " << round << ", session " << s;
      EXPECT_TRUE(one_by_one[s].size() > 0 && one_by_one[s][0].starts_with("batch-item"));
    }
    EXPECT_FALSE(overlapped) << "round " << round;
  }
}

}  // namespace
}  // namespace ostrel
