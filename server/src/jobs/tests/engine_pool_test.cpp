#include "jobs/engine_pool.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "formats/find.h"
#include "formats/load.h"
#include "formats/zip_archive.h"
#include "models/ocr_recognize.h"

namespace ostrel {
namespace {

EnginePool make_pool(std::size_t n, std::size_t readers_per_engine = 1) {
  std::vector<Engine> engines;
  for (std::size_t i = 0; i < n; ++i) engines.push_back(new_engine());
  return EnginePool(std::move(engines), readers_per_engine);
}

// Holds one slot from another thread (a mutex must not be tried by the
// thread that owns it).
class Holder {
 public:
  Holder(EnginePool& pool, std::size_t index) {
    std::promise<void> locked;
    auto ready = locked.get_future();
    thread_ = std::thread([&pool, index, &locked, this] {
      auto lease = pool.lock_slot(index);
      locked.set_value();
      release_.get_future().wait();
    });
    ready.wait();
  }
  void release() {
    if (thread_.joinable()) {
      release_.set_value();
      thread_.join();
    }
  }
  ~Holder() { release(); }

 private:
  std::promise<void> release_;
  std::thread thread_;
};

TEST(EnginePoolTest, FreeSlotsAreTakenInRotation) {
  EnginePool pool = make_pool(4);
  std::vector<std::size_t> order;
  for (int i = 0; i < 5; ++i) order.push_back(pool.checkout().index());
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 0}));
}

TEST(EnginePoolTest, BusyStartSlotIsPassedForAFreeOne) {
  EnginePool pool = make_pool(2);
  (void)pool.checkout();  // the counter now points at slot 1
  Holder busy(pool, 1);
  EXPECT_EQ(pool.checkout().index(), 0u);
}

// Waits (without a time limit on the result) until `n` callers queue.
void wait_for_waiters(const EnginePool& pool, std::size_t n) {
  while (pool.waiting() < n) std::this_thread::yield();
}

TEST(EnginePoolTest, AllBusyTakesTheFirstSlotFreed) {
  EnginePool pool = make_pool(2);
  (void)pool.checkout();  // start of the next checkout: slot 1
  Holder slot0(pool, 0);
  Holder slot1(pool, 1);
  auto waiting = std::async(std::launch::async, [&] { return pool.checkout().index(); });
  wait_for_waiters(pool, 1);
  slot0.release();  // not the start slot, but the first one free
  // A generous bound only so that a wrong pool fails instead of hanging.
  bool served = waiting.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  slot1.release();
  EXPECT_TRUE(served);
  EXPECT_EQ(waiting.get(), 0u);
}

TEST(EnginePoolTest, QueuedJobsAllGoThroughTheEngineThatIsFree) {
  EnginePool pool = make_pool(2);
  Holder slow(pool, 0);  // a long job that outlasts the whole queue
  Holder busy(pool, 1);
  constexpr std::size_t kJobs = 6;
  std::mutex mutex;
  std::vector<std::size_t> used;
  std::vector<std::thread> jobs;
  for (std::size_t i = 0; i < kJobs; ++i) {
    jobs.emplace_back([&] {
      auto lease = pool.checkout();
      std::lock_guard lock(mutex);
      used.push_back(lease.index());
    });
  }
  wait_for_waiters(pool, kJobs);
  busy.release();
  // A generous bound only so that a wrong pool fails instead of hanging.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto done = [&] {
    std::lock_guard lock(mutex);
    return used.size() == kJobs;
  };
  while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(done()) << "jobs waited for the engine held by the long job";
  slow.release();
  for (auto& t : jobs) t.join();
  EXPECT_EQ(used, std::vector<std::size_t>(kJobs, 1));
}

TEST(EnginePoolTest, WaitersAreServedInArrivalOrder) {
  EnginePool pool = make_pool(1);
  Holder busy(pool, 0);
  std::mutex mutex;
  std::vector<int> served;
  std::vector<std::thread> jobs;
  for (int i = 0; i < 5; ++i) {
    jobs.emplace_back([&, i] {
      auto lease = pool.checkout();
      std::lock_guard lock(mutex);
      served.push_back(i);
    });
    wait_for_waiters(pool, i + 1);  // job i is in line before job i + 1 starts
  }
  busy.release();
  for (auto& t : jobs) t.join();
  EXPECT_EQ(served, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(EnginePoolTest, LoaderWaitsForItsOwnSlotWithoutHoldingUpOthers) {
  EnginePool pool = make_pool(2);
  Holder slot0(pool, 0);
  Holder slot1(pool, 1);
  auto loader = std::async(std::launch::async, [&] { return pool.lock_slot(1).index(); });
  wait_for_waiters(pool, 1);
  auto job = std::async(std::launch::async, [&] { return pool.checkout().index(); });
  wait_for_waiters(pool, 2);
  slot0.release();  // skips the loader, which wants slot 1 only
  EXPECT_EQ(job.get(), 0u);
  EXPECT_EQ(pool.waiting(), 1u);
  slot1.release();
  EXPECT_EQ(loader.get(), 1u);
}

TEST(EnginePoolTest, FailedSlotIsAvoidedUntilAWaitClearsIt) {
  EnginePool pool = make_pool(2);
  Settings settings;
  EXPECT_THROW(
      with_engine(pool, settings, "", [](Engine&) -> int { throw std::runtime_error("boom"); }),
      std::runtime_error);
  // Slot 0 is marked: checkouts go to slot 1 while it is free, whatever
  // their start.
  EXPECT_EQ(pool.checkout().index(), 1u);  // start 1
  EXPECT_EQ(pool.checkout().index(), 1u);  // start 0, marked
  EXPECT_EQ(pool.checkout().index(), 1u);  // start 1
  // With slot 1 busy and the start at 0, the job waits for slot 0 and
  // clears the mark.
  {
    Holder busy(pool, 1);
    EXPECT_EQ(pool.checkout().index(), 0u);
  }
  EXPECT_EQ(pool.checkout().index(), 1u);  // start 1
  EXPECT_EQ(pool.checkout().index(), 0u);  // start 0, no mark any more
}

TEST(EnginePoolTest, FailedSlotHandedToAWaiterLosesItsMarkButTheLoaderKeepsIt) {
  EnginePool pool = make_pool(2);
  Holder slot1(pool, 1);
  std::promise<void> holding;
  std::promise<void> fail;
  auto failing = std::async(std::launch::async, [&] {
    try {
      with_engine(pool, Settings{}, "", [&](Engine&) -> int {
        holding.set_value();
        fail.get_future().wait();
        throw std::runtime_error("boom");
      });
    } catch (const std::runtime_error&) {
    }
  });
  holding.get_future().wait();  // the failing job holds slot 0 (start 0)
  auto next = std::async(std::launch::async, [&] { return pool.checkout().index(); });
  wait_for_waiters(pool, 1);  // start 1; both busy
  fail.set_value();
  failing.get();
  EXPECT_EQ(next.get(), 0u);  // handed over at once, its mark cleared
  slot1.release();
  EXPECT_EQ(pool.checkout().index(), 0u);  // start 0: a marked slot 0 would be passed

  // A failure marks slot 1; the loader's way in leaves the mark on.
  EXPECT_THROW(
      with_engine(pool, Settings{}, "", [](Engine&) -> int { throw std::runtime_error("boom"); }),
      std::runtime_error);  // start 1
  { auto loader = pool.lock_slot(1); }
  EXPECT_EQ(pool.checkout().index(), 0u);  // start 0
  EXPECT_EQ(pool.checkout().index(), 0u);  // start 1, still marked
}

TEST(EnginePoolTest, EveryJobReconfiguresTheWholeEngine) {
  EnginePool pool = make_pool(1);
  Settings first;
  first.disabled_kinds = {Kind::Org};
  first.known_kinds = {Kind::Region};
  first.whitelist = "甲公司\r\n";
  first.custom_rules = {{"broken", "(", Kind::Custom}, {"code", "ABC-\\d+", Kind::Custom}};
  with_engine(pool, first, "张三,人名", [](Engine& e) {
    EXPECT_EQ(e.disabled_kinds, std::vector<Kind>{Kind::Org});
    EXPECT_EQ(e.whitelist, std::vector<std::string>{"甲公司"});
    EXPECT_TRUE(e.whitelist_matcher.has_value());
    EXPECT_EQ(e.compiled_rules.size(), 1u);  // the broken rule drops out
    EXPECT_EQ(e.dictionary.entries.size(), 1u);
    return 0;
  });
  Settings second;
  second.whitelist = " \r\n\t\n";
  with_engine(pool, second, "", [](Engine& e) {
    EXPECT_EQ(e.disabled_kinds, std::vector<Kind>{Kind::Region});  // known kinds lacked Region
    EXPECT_FALSE(e.whitelist_matcher.has_value());
    EXPECT_TRUE(e.compiled_rules.empty());
    EXPECT_TRUE(e.dictionary.entries.empty());
    return 0;
  });
  EXPECT_TRUE(second.known_kinds.empty());  // the caller's settings stay as they were
}

// A file job finds the spans of the file's link texts with the body's,
// and the batch copy masks with those what only a link holds.
TEST(FileJobsTest, ALoadedFileCarriesItsLinkSpansIntoItsCopy) {
  EnginePool pool = make_pool(1);
  const std::string rels =
      R"(<Relationships><Relationship Id="rId1" Type="h" Target="mailto:li%40example.com" )"
      R"(TargetMode="External"/></Relationships>)";
  auto docx = write_zip_refs({{"word/document.xml",
                               "<w:document><w:body><w:p><w:r><w:t>写信给张三</w:t></w:r></w:p>"
                               "</w:body></w:document>"},
                              {"word/_rels/document.xml.rels", rels}},
                             ZipMethod::Deflate);
  ASSERT_TRUE(docx.ok());
  auto loaded = load_document_with_engine(pool, Settings{}, "张三,人名", "信.docx", *docx,
                                          [](std::size_t, std::size_t) {});
  ASSERT_TRUE(loaded.ok()) << loaded.error().full();
  ASSERT_EQ(loaded->link_spans.count("mailto:li@example.com"), 1u);
  EXPECT_EQ(loaded->link_spans.at("mailto:li@example.com").at(0).kind, Kind::Email);

  std::mutex mutex;
  Mapping mapping;
  auto copy = mask_batch_file({mutex, mapping}, "信.docx", std::move(*loaded));
  ASSERT_TRUE(copy.ok()) << copy.error().full();
  auto zip = read_zip(copy->bytes, {});
  ASSERT_TRUE(zip.ok());
  std::string written;
  for (const std::string& bytes : zip->bytes) written += bytes;
  EXPECT_NE(written.find(R"(Target="mailto:[邮箱1]")"), std::string::npos) << written;
  EXPECT_NE(written.find("写信给[人名1]"), std::string::npos) << written;
  EXPECT_EQ(mapping.entries.size(), 2u);
}

// The server's file job and the engine's own road (as the tools take it)
// mask alike: a name that only the engine's whole pass finds, in words
// outside every element a reader takes, is masked by both.
TEST(FileJobsTest, TheServerMasksAFileAsTheEngineRoadDoes) {
  const std::string dict = "赵健柏,人名";
  auto docx = write_zip_refs({{"word/document.xml",
                               "<w:document><w:body><w:p><w:r><w:t>会议纪要</w:t></w:r>"
                               "<x:note>赵健柏：在吗？</x:note></w:p></w:body></w:document>"}},
                             ZipMethod::Deflate);
  ASSERT_TRUE(docx.ok());

  EnginePool pool = make_pool(1);
  auto loaded = load_document_with_engine(pool, Settings{}, dict, "纪要.docx", *docx,
                                          [](std::size_t, std::size_t) {});
  ASSERT_TRUE(loaded.ok()) << loaded.error().full();
  std::mutex mutex;
  Mapping server_mapping;
  auto served = mask_batch_file({mutex, server_mapping}, "纪要.docx", std::move(*loaded));
  ASSERT_TRUE(served.ok()) << served.error().full();

  Engine engine = new_engine();
  configure_engine(engine, Settings{}, dict);
  auto doc = load_document_bytes("纪要.docx", *docx, nullptr, {});
  ASSERT_TRUE(doc.ok()) << doc.error().full();
  auto found = find_in_document(engine, *doc);
  ASSERT_TRUE(found.ok()) << found.error().full();
  Mapping mapping;
  auto masked = mask_document(*doc, found->spans, found->link_spans, mapping);
  ASSERT_TRUE(masked.ok()) << masked.error().full();

  EXPECT_EQ(masked->bytes, served->bytes);
  auto zip = read_zip(masked->bytes, {});
  ASSERT_TRUE(zip.ok());
  std::string written;
  for (const std::string& bytes : zip->bytes) written += bytes;
  EXPECT_EQ(written.find("赵健柏"), std::string::npos) << written;
  EXPECT_NE(written.find("[人名1]：在吗？"), std::string::npos) << written;
  ASSERT_EQ(mapping.entries.size(), 1u);
  EXPECT_EQ(server_mapping.entries.size(), 1u);
}

TEST(EnginePoolTest, DetectionJobFindsDictionaryTerms) {
  EnginePool pool = make_pool(2);
  auto spans = detect_with_engine(pool, Settings{}, "张三丰,人名", "😀张三丰来了");
  ASSERT_TRUE(spans.ok());
  ASSERT_EQ(spans->size(), 1u);
  EXPECT_EQ((*spans)[0].start, 1u);
  EXPECT_EQ((*spans)[0].end, 4u);
  EXPECT_EQ((*spans)[0].kind, Kind::Person);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

// A file job holding an engine from another thread until released.
class FileJob {
 public:
  explicit FileJob(EnginePool& pool) {
    std::promise<std::size_t> taken;
    auto index = taken.get_future();
    thread_ = std::thread([&pool, &taken, this] {
      auto lease = pool.checkout(EngineUse::File);
      taken.set_value(lease.index());
      release_.get_future().wait();
    });
    index_ = index.get();
  }
  std::size_t index() const { return index_; }
  void release() {
    if (thread_.joinable()) {
      release_.set_value();
      thread_.join();
    }
  }
  ~FileJob() { release(); }

 private:
  std::thread thread_;
  std::promise<void> release_;
  std::size_t index_ = 0;
};

TEST(EnginePoolReserve, FileJobsLeaveOneEngineToTextRequests) {
  EnginePool pool = make_pool(3);
  EXPECT_EQ(pool.file_slots(), 2u);
  FileJob first(pool);
  FileJob second(pool);
  // A third file job waits although an engine is free...
  auto third =
      std::async(std::launch::async, [&] { return pool.checkout(EngineUse::File).index(); });
  while (pool.waiting() < 1) std::this_thread::yield();
  // ...which a text request takes at once.
  {
    auto text = pool.checkout(EngineUse::Text);
    EXPECT_NE(text.index(), first.index());
    EXPECT_NE(text.index(), second.index());
  }
  EXPECT_EQ(pool.waiting(), 1u);
  first.release();
  // A generous bound only so that a wrong pool fails instead of hanging.
  ASSERT_EQ(third.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  third.get();
  second.release();
  // One engine alone serves file jobs too.
  EnginePool single = make_pool(1);
  EXPECT_EQ(single.file_slots(), 1u);
  EXPECT_EQ(single.checkout(EngineUse::File).index(), 0u);
  // Larger pools keep half their engines from long work.
  const std::array<std::pair<std::size_t, std::size_t>, 4> shares = {
      {{2, 1}, {4, 2}, {5, 3}, {8, 4}}};
  for (const auto& [engines, share] : shares) {
    EXPECT_EQ(make_pool(engines).file_slots(), share) << engines << " engines";
  }
}

// The detection of a long text is long work: it waits behind the file jobs
// holding their share, while a short text takes the engine kept free.
TEST(EnginePoolReserve, LongTextsWaitWithTheFileJobs) {
  EnginePool pool = make_pool(2);
  FileJob file(pool);
  const std::string long_text(kLongTextBytes + 1, 'a');
  EXPECT_EQ(engine_use_for_text(long_text), EngineUse::File);
  EXPECT_EQ(engine_use_for_text(std::string_view(long_text).substr(1)), EngineUse::Text);
  auto long_detect = std::async(
      std::launch::async, [&] { return detect_with_engine(pool, Settings{}, "", long_text).ok(); });
  while (pool.waiting() < 1) std::this_thread::yield();
  auto spans = detect_with_engine(pool, Settings{}, "", "张三的手机是13812345678");
  ASSERT_TRUE(spans.ok());
  EXPECT_FALSE(spans->empty());
  EXPECT_EQ(pool.waiting(), 1u);
  file.release();
  ASSERT_EQ(long_detect.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(long_detect.get());
}

TEST(EnginePoolReserve, AWaitingJobGivesUpWhenItsClientGoes) {
  EnginePool pool = make_pool(1);
  Holder busy(pool, 0);
  std::atomic<bool> gone{false};
  auto waiting = std::async(std::launch::async, [&] {
    return pool.checkout_unless(EngineUse::Text, [&] { return gone.load(); }).has_value();
  });
  while (pool.waiting() < 1) std::this_thread::yield();
  gone = true;
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
  EXPECT_EQ(pool.waiting(), 0u);
  busy.release();
  EXPECT_EQ(pool.checkout().index(), 0u);
}

// An engine with the tiny OCR models (each black block reads "a").
Engine engine_with_tiny_ocr() {
  const std::string dir = OSTREL_TINY_MODELS;
  auto ocr = std::make_unique<OcrEngine>();
  ocr->det = build_onnx_session(dir + "/tiny_det.onnx").value();
  ocr->rec = build_onnx_session(dir + "/tiny_rec.onnx").value();
  ocr->chars = {"", "a", "b", " "};
  Engine e = new_engine();
  e.ocr_engine = std::move(ocr);
  return e;
}

TEST(EnginePoolTest, OcrSessionsGiveTheirMemoryBackOnceIdleAndReadAlikeAfter) {
  using std::chrono::hours;
  using std::chrono::milliseconds;
  std::vector<Engine> engines;
  engines.push_back(engine_with_tiny_ocr());
  engines.push_back(new_engine());
  EnginePool pool(std::move(engines));
  RgbImage page{640, 200, std::vector<uint8_t>(640 * 200 * 3, 255)};
  for (const auto& [x0, y0, x1, y1] : {std::array<std::size_t, 4>{40, 40, 200, 70},
                                       std::array<std::size_t, 4>{300, 120, 380, 150}}) {
    for (std::size_t y = y0; y < y1; ++y) {
      for (std::size_t x = x0; x < x1; ++x) {
        for (std::size_t c = 0; c < 3; ++c) page.pixels[(y * page.width + x) * 3 + c] = 0;
      }
    }
  }
  auto read = [&] {
    auto lease = pool.lock_slot(0);
    return ocr_recognize(*lease.engine().ocr_engine, page).value();
  };
  // Nothing read yet: nothing to give back.
  EXPECT_FALSE(pool.ocr_memory_idle(milliseconds(0)));
  EXPECT_EQ(pool.give_back_idle_ocr_memory(milliseconds(0)), 0u);

  const std::vector<OcrBox> first = read();
  ASSERT_EQ(first.size(), 2u);
  // Not idle for long enough.
  EXPECT_FALSE(pool.ocr_memory_idle(hours(1)));
  EXPECT_EQ(pool.give_back_idle_ocr_memory(hours(1)), 0u);
  {
    // A job holds the engine: its sessions are left alone.
    Holder holder(pool, 0);
    EXPECT_FALSE(pool.ocr_memory_idle(milliseconds(0)));
    EXPECT_EQ(pool.give_back_idle_ocr_memory(milliseconds(0)), 0u);
  }
  EXPECT_TRUE(pool.ocr_memory_idle(milliseconds(0)));
  EXPECT_EQ(pool.give_back_idle_ocr_memory(milliseconds(0)), 1u);
  // Once; jobs that read no page do not make it due again.
  { auto lease = pool.lock_slot(0); }
  EXPECT_FALSE(pool.ocr_memory_idle(milliseconds(0)));
  EXPECT_EQ(pool.give_back_idle_ocr_memory(milliseconds(0)), 0u);

  for (int again = 0; again < 2; ++again) {
    const std::vector<OcrBox> next = read();
    ASSERT_EQ(next.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
      EXPECT_EQ(next[i].text, first[i].text);
      EXPECT_EQ(next[i].score, first[i].score);
      EXPECT_EQ(next[i].x0, first[i].x0);
      EXPECT_EQ(next[i].y1, first[i].y1);
      EXPECT_EQ(next[i].xs, first[i].xs);
    }
    EXPECT_EQ(pool.give_back_idle_ocr_memory(milliseconds(0)), 1u);
  }
  // The slots went back free.
  auto a = pool.checkout();
  auto b = pool.checkout();
  EXPECT_NE(a.index(), b.index());
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

EngineConfig config_with_dictionary(std::string dictionary) {
  EngineConfig config;
  config.dictionary_text = std::move(dictionary);
  return config;
}

// A detection's lease as detect_with_engine takes it: an engine of its own
// is configured and then shared.
std::optional<EnginePool::Lease> read_lease(EnginePool& pool, const EngineConfig& config) {
  std::optional<EnginePool::Lease> lease = pool.checkout_to_read(config, nullptr);
  if (lease && !lease->shared()) {
    apply_engine_config(lease->engine(), config);
    pool.share(*lease);
  }
  return lease;
}

bool is_ready(std::future<bool>& f) {
  // A generous bound only so that a wrong pool fails instead of hanging.
  return f.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

TEST(EngineReaders, DetectionsOfOneConfigurationShareAnEngineUpToItsRoom) {
  EnginePool pool = make_pool(1, 2);
  const EngineConfig config = config_with_dictionary("张三丰,人名");
  std::optional<EnginePool::Lease> first = pool.checkout_to_read(config, nullptr);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->shared());  // no engine holds the configuration yet
  apply_engine_config(first->engine(), config);
  pool.share(*first);
  EXPECT_TRUE(first->shared());
  std::optional<EnginePool::Lease> second = pool.checkout_to_read(config, nullptr);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->shared());
  EXPECT_EQ(second->index(), first->index());
  // Two share the engine already: a third waits for one of them.
  auto third = std::async(std::launch::async, [&] {
    auto lease = pool.checkout_to_read(config, nullptr);
    return lease && lease->shared();
  });
  wait_for_waiters(pool, 1);
  first.reset();
  ASSERT_TRUE(is_ready(third));
  EXPECT_TRUE(third.get());
  // An engine holding the configuration is shared before another is
  // configured for it; of two holding it, the less shared one is taken.
  EnginePool two = make_pool(2, 2);
  auto a = read_lease(two, config);
  auto b = read_lease(two, config);
  ASSERT_TRUE(a && b && b->shared());
  EXPECT_EQ(a->index(), b->index());
  auto c = read_lease(two, config);  // the first is full: the other is configured
  ASSERT_TRUE(c && c->shared());
  EXPECT_NE(c->index(), a->index());
  a.reset();
  b.reset();
  auto d = two.checkout_to_read(config, nullptr);
  ASSERT_TRUE(d && d->shared());
  EXPECT_NE(d->index(), c->index());
}

// Whoever must change the engine (another configuration, a file job, the
// model loader) waits for its readers to go, and readers coming later wait
// behind it rather than keeping the engine shared for ever.
TEST(EngineReaders, WritersWaitForTheReadersAndLaterReadersWaitBehindThem) {
  EnginePool pool = make_pool(1, 4);
  const EngineConfig config = config_with_dictionary("张三丰,人名");
  const EngineConfig other = config_with_dictionary("李四,人名");
  auto reader = read_lease(pool, config);
  ASSERT_TRUE(reader && reader->shared());
  std::mutex mutex;
  std::vector<std::string> served;
  auto note = [&](std::string who) {
    std::lock_guard lock(mutex);
    served.push_back(std::move(who));
  };
  auto file = std::async(std::launch::async, [&] {
    auto lease = pool.checkout(EngineUse::File);
    note("file");
    return true;
  });
  wait_for_waiters(pool, 1);
  auto reconfigured = std::async(std::launch::async, [&] {
    auto lease = read_lease(pool, other);
    note("other configuration");
    return lease.has_value() && lease->shared() &&
           lease->engine().dictionary.entries.front().term == "李四";
  });
  wait_for_waiters(pool, 2);
  auto late = std::async(std::launch::async, [&] {
    auto lease = pool.checkout_to_read(config, nullptr);
    note("late reader");
    return lease.has_value();
  });
  wait_for_waiters(pool, 3);  // room on the engine, but others wait before it
  EXPECT_TRUE(served.empty());
  reader.reset();
  ASSERT_TRUE(is_ready(file));
  ASSERT_TRUE(is_ready(reconfigured));
  ASSERT_TRUE(is_ready(late));
  EXPECT_TRUE(file.get());
  EXPECT_TRUE(reconfigured.get());
  EXPECT_TRUE(late.get());
  EXPECT_EQ(served, (std::vector<std::string>{"file", "other configuration", "late reader"}));

  // The model loader's way in waits for the readers too.
  auto shared = read_lease(pool, config);
  auto loader = std::async(std::launch::async, [&] {
    auto lease = pool.lock_slot(0);
    return true;
  });
  wait_for_waiters(pool, 1);
  shared.reset();
  ASSERT_TRUE(is_ready(loader));
}

// A name model that keeps its uncertain findings in itself is run by one
// detection at a time: its engine is never shared.
TEST(EngineReaders, AnEngineWhoseModelRunsOneTextAtATimeIsNotShared) {
  struct OneAtATime : NerModel {
    Result<std::vector<Span>> run(const TextView&) override { return std::vector<Span>{}; }
  };
  std::vector<Engine> engines;
  engines.push_back(new_engine(std::make_unique<OneAtATime>()));
  EnginePool pool(std::move(engines), 4);
  EXPECT_FALSE(detection_only_reads(pool.lock_slot(0).engine()));
  const EngineConfig config = config_with_dictionary("张三丰,人名");
  auto first = read_lease(pool, config);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->shared());
  auto second =
      std::async(std::launch::async, [&] { return read_lease(pool, config).has_value(); });
  wait_for_waiters(pool, 1);
  first.reset();
  ASSERT_TRUE(is_ready(second));
  EXPECT_TRUE(second.get());
}

// Many detections at once on one engine, with a dictionary, a whitelist and
// a custom rule, find what one detection alone finds.
TEST(EngineReaders, SharedDetectionsFindWhatOneAloneFinds) {
  EnginePool pool = make_pool(1, 8);
  Settings settings;
  settings.whitelist = "星河科技有限公司\n";
  settings.custom_rules = {{"code", "XK-\\d{4}", Kind::Custom}};
  const std::string dict = "欧阳娜娜,人名";
  const std::string text =
      "欧阳娜娜的手机是13812345678，工号XK-2024，在北京星河科技有限公司上班，"
      "联系人张伟，邮箱zhangwei@example.com。";
  auto alone = detect_with_engine(pool, settings, dict, text);
  ASSERT_TRUE(alone.ok());
  ASSERT_GE(alone->size(), 4u);
  std::atomic<int> differing{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        auto spans = detect_with_engine(pool, settings, dict, text);
        if (!spans.ok() || *spans != *alone) ++differing;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(differing.load(), 0);
}

}  // namespace
}  // namespace ostrel
