// Throughput of the logger against a reference asynchronous file logger
// writing lines of the same length, the cost of an entry below severity,
// and heap allocations on the caller's thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "loglib/logger.h"

#ifdef QZ_BENCH_SPDLOG
#include <spdlog/async.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>
#endif

// Allocation counting: every operator new on this thread bumps the counter.
namespace {
thread_local std::uint64_t tlAllocs = 0;
}
void* operator new(std::size_t n) {
  ++tlAllocs;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace qz::loglib;
namespace fs = std::filesystem;

constexpr int linesPerRun = 200000;
constexpr const char* comment = "Verifying installer integrity";

fs::path scratch(const char* tag) {
  std::random_device rd;
  fs::path p = fs::temp_directory_path() / (std::string("qzbench-") + tag + std::to_string(rd()));
  fs::create_directories(p);
  return p;
}

// Splits linesPerRun over producers and waits for all of them.
template <typename Fn>
void produce(int producers, Fn&& fn) {
  std::vector<std::thread> ts;
  for (int p = 0; p < producers; ++p) {
    ts.emplace_back([&fn, producers] {
      for (int i = 0; i < linesPerRun / producers; ++i) fn(i);
    });
  }
  for (auto& t : ts) t.join();
}

void BM_LoglibAsyncFile(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  const fs::path dir = scratch("qz");
  auto l = New("qz-setup", {OptDestination(DstFile), OptBufferSize(8192),
                            OptFileOptions({.LogDir = dir.string(), .MaxFilesToKeep = 3, .MaxSizeInBytes = 64 << 20})});
  if (!l) {
    state.SkipWithError(l.error().Message().c_str());
    return;
  }
  LoggerPtr log = *l;
  for (auto _ : state) {
    produce(producers, [&log](int) {
      log->Inf().Svc("installer").Fn("progress").Str("step", "1/8").Comment("%s", comment).Write();
    });
    (void)log->Flush();  // the run ends when every line is on disk
  }
  (void)log->Close();
  state.SetItemsProcessed(state.iterations() * linesPerRun);
  fs::remove_all(dir);
}
BENCHMARK(BM_LoglibAsyncFile)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

#ifdef QZ_BENCH_SPDLOG
void BM_SpdlogAsyncFile(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  const fs::path dir = scratch("spd");
  spdlog::init_thread_pool(8192, 1);
  auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>((dir / "spd.jsonl").string(), 64 << 20, 3);
  auto log = std::make_shared<spdlog::async_logger>("bench", sink, spdlog::thread_pool(),
                                                    spdlog::async_overflow_policy::block);
  // The same line as ours, character for character in length.
  log->set_pattern("{\"time\":\"%Y-%m-%d %H:%M:%S.%e\",\"level\":\"%l\",\"service\":\"qz-setup\",%v}");
  for (auto _ : state) {
    produce(producers, [&log](int) {
      log->info("\"subsystem\":\"{}\",\"fn\":\"{}\",\"step\":\"{}\",\"comment\":\"{}\"", "installer", "progress",
                "1/8", comment);
    });
    // Wait for the queue to drain: a flush request travels behind the lines.
    log->flush();
    while (spdlog::thread_pool()->queue_size() > 0) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations() * linesPerRun);
  log.reset();
  spdlog::shutdown();
  fs::remove_all(dir);
}
BENCHMARK(BM_SpdlogAsyncFile)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

void BM_BelowSeverity(benchmark::State& state) {
  auto l = New("qz-setup", {OptDestination(DstDiscard), OptSeverity(SeverityWarning)});
  LoggerPtr log = *l;
  const std::uint64_t before = tlAllocs;
  for (auto _ : state) {
    log->Inf().Svc("installer").Fn("progress").Str("step", "1/8").Comment("%s", comment).Write();
  }
  state.counters["allocs/op"] =
      benchmark::Counter(static_cast<double>(tlAllocs - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_BelowSeverity);

void BM_WrittenEntryWarmPool(benchmark::State& state) {
  auto l = New("qz-setup", {OptDestination(DstDiscard), OptBufferSize(1024)});
  LoggerPtr log = *l;
  for (int i = 0; i < 4096; ++i) log->Inf().Svc("warm").Write();  // warm the pool
  (void)log->Flush();
  const std::uint64_t before = tlAllocs;
  std::int64_t n = 0;
  for (auto _ : state) {
    log->Inf().Svc("installer").Fn("progress").Str("step", "1/8").Comment("%s", comment).Write();
    if (++n % 512 == 0) (void)log->Flush();  // keep the pool's items coming back
  }
  state.counters["allocs/op"] =
      benchmark::Counter(static_cast<double>(tlAllocs - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_WrittenEntryWarmPool);

}  // namespace

BENCHMARK_MAIN();
