/*
 * Times Blowfish decryption of one chunk with the project's own cipher and with libcrypto. Both
 * runners set the key before the timed loop and start from the same bytes, then decipher the chunk
 * in place, so each pass works on the last one's result. RegisterCipherBenchmarks only registers
 * the cases; Google Benchmark runs them later.
 */
#include "bench/cipher_bench.h"

// BF_* is deprecated in OpenSSL 3 but still the reference to measure against.
#define OPENSSL_SUPPRESS_DEPRECATED
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "base/blowfish.h"

namespace zeb::bench {
namespace {

// A multiple of Blowfish's 8-byte block, as the block loop in RunOpenssl needs: 4096 / 8 = 512
// blocks.
constexpr size_t kChunk = 4096;  // the table reader's chunk
constexpr uint8_t kKey[16] = {'b', 'e', 'n', 'c', 'h', 'k', 'e', 'y',
                              '0', '1', '2', '3', '4', '5', '6', '7'};

std::vector<uint8_t> RandomChunk() {
  // The fixed seed gives the same bytes on every call, so the cases stay comparable.
  std::mt19937 random(2425);
  std::vector<uint8_t> chunk(kChunk);
  for (uint8_t& b : chunk) b = static_cast<uint8_t>(random());
  return chunk;
}

// Turns bytes 0 1 2 3 4 5 6 7 into 3 2 1 0 7 6 5 4. Applying it twice restores the block, so one
// function serves both before and after the cipher.
void ReverseWords(uint8_t* block) {
  std::swap(block[0], block[3]);
  std::swap(block[1], block[2]);
  std::swap(block[4], block[7]);
  std::swap(block[5], block[6]);
}

void Finish(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChunk));
}

void RunZeb(benchmark::State& state) {
  Blowfish cipher;
  cipher.KeySchedule(kKey, sizeof kKey);
  std::vector<uint8_t> chunk = RandomChunk();
  for (auto _ : state) {
    cipher.DecryptBlocks(chunk.data(), chunk.size());
    benchmark::ClobberMemory();
  }
  Finish(state);
}

void RunOpenssl(benchmark::State& state, bool reverse) {
  BF_KEY key;
  BF_set_key(&key, sizeof kKey, kKey);
  std::vector<uint8_t> chunk = RandomChunk();
  for (auto _ : state) {
    for (size_t i = 0; i < chunk.size(); i += 8) {
      uint8_t* block = chunk.data() + i;
      if (reverse) ReverseWords(block);
      BF_ecb_encrypt(block, block, &key, BF_DECRYPT);
      if (reverse) ReverseWords(block);
    }
    benchmark::ClobberMemory();
  }
  Finish(state);
}

}  // namespace

void RegisterCipherBenchmarks(double minTime, int repetitions) {
  auto configure = [&](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMicrosecond)->MinTime(minTime)->UseRealTime();
    if (repetitions > 1) b->Repetitions(repetitions)->ReportAggregatesOnly(true);
  };
  configure(benchmark::RegisterBenchmark("cipher/zeb", RunZeb));
  configure(benchmark::RegisterBenchmark("cipher/openssl",
                                         [](benchmark::State& s) { RunOpenssl(s, true); }));
  configure(benchmark::RegisterBenchmark("cipher/openssl-raw",
                                         [](benchmark::State& s) { RunOpenssl(s, false); }));
}

}  // namespace zeb::bench
