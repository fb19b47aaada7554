// In-memory throughput of the readers of outside input.
#include <benchmark/benchmark.h>

#include <string>

#include "relz/documents.h"
#include "relz/tar.h"
#include "utilz/crypto.h"
#include "utilz/encoding.h"

namespace {

// Times decoding of text built once outside the loop from state.range(0) encoded bytes, so only
// DecodeBase64 is measured.
void BM_DecodeBase64(benchmark::State& state) {
  const std::string text = qz::utilz::EncodeBase64(std::string(static_cast<size_t>(state.range(0)), 'k'));
  for (auto _ : state) benchmark::DoNotOptimize(qz::utilz::DecodeBase64(text));
  // Throughput counts encoded characters, not decoded bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DecodeBase64)->Arg(44)->Arg(1 << 20);

void BM_TarRead(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  // Builds one ustar-style header block by hand: name, mode, an 11-digit octal size with a NUL,
  // typeflag '0', then the checksum.
  std::string tar(512, '\0');
  tar.replace(0, 7, "qz-conn");
  tar.replace(100, 8, std::string("0000644") + '\0');
  char sizeField[13];
  std::snprintf(sizeField, sizeof sizeField, "%011llo", static_cast<unsigned long long>(size));
  tar.replace(124, 12, std::string(sizeField, 12));
  tar[156] = '0';
  // The checksum is summed with its own field set to eight spaces, then written as six octal
  // digits and a NUL, leaving the eighth space in place.
  tar.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : tar) sum += c;
  char ck[8];
  std::snprintf(ck, sizeof ck, "%06o", sum);
  tar.replace(148, 7, std::string(ck, 7));
  // Pads the payload up to a 512-byte boundary and appends 1024 more bytes; for a size of 1000 the
  // padding is (512 - 488) % 512 = 24.
  tar += std::string(size + (512 - size % 512) % 512 + 1024, 'x');
  std::string buf(1 << 20, '\0');
  for (auto _ : state) {
    // A fresh source and reader on each iteration, so every run walks the archive from its start.
    qz::relz::MemorySource src(tar);
    qz::relz::TarReader tr(src);
    while (auto h = tr.Next()) {
      if (!*h) break;
      while (auto n = tr.Read(buf.data(), buf.size())) {
        if (*n == 0) break;
      }
    }
  }
  // Counts only the payload, not header or padding bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_TarRead)->Arg(64 << 20);

void BM_SHA512(benchmark::State& state) {
  const std::string data(static_cast<size_t>(state.range(0)), 'd');
  for (auto _ : state) benchmark::DoNotOptimize(qz::utilz::SHA512Bytes(data));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_SHA512)->Arg(1 << 20);

void BM_Ed25519Verify(benchmark::State& state) {
  const std::string pub(32, '\0');
  for (auto _ : state) benchmark::DoNotOptimize(qz::utilz::Ed25519VerifyBytes(pub, "m", std::string(64, '\0')));
}
BENCHMARK(BM_Ed25519Verify);

}  // namespace

BENCHMARK_MAIN();
