// What sealing costs: the streamed cipher against the shift it stands in
// for, over the same block in memory (on one thread and spread over 2, 4
// and 8), and one derivation of the code's key at the limits a sealed vault
// uses.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <vector>

#include "store/files/scramble.h"
#include "store/seal/seal_stream.h"

namespace {

void BM_ShiftBlock(benchmark::State& state) {
  std::vector<unsigned char> block(tresoria::kScrambleBlock, 'x');
  for (auto _ : state) {
    tresoria::ShiftBytes(block.data(), block.size(), tresoria::ScrambleConstant);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(state.iterations() * block.size());
}
BENCHMARK(BM_ShiftBlock);

void BM_SealBlock(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("libsodium");
  unsigned char key[tresoria::kSealKeyBytes] = {1};
  unsigned char nonce[tresoria::kSealNonceBytes] = {2};
  std::vector<unsigned char> block(tresoria::kScrambleBlock, 'x');
  tresoria::SealStream stream(tresoria::SealStream::Direction::kSeal, key, nonce, nullptr, 0,
                              static_cast<unsigned>(state.range(0)));
  for (auto _ : state) {
    stream.Update(block.data(), block.size());
    benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(state.iterations() * block.size());
}
BENCHMARK(BM_SealBlock)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

void BM_DeriveModerate(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("libsodium");
  unsigned char salt[crypto_pwhash_SALTBYTES] = {3};
  unsigned char out[32];
  for (auto _ : state) {
    if (crypto_pwhash(out, sizeof out, "12345678", 8, salt, crypto_pwhash_OPSLIMIT_MODERATE,
                      crypto_pwhash_MEMLIMIT_MODERATE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
      state.SkipWithError("out of memory");
    }
  }
}
BENCHMARK(BM_DeriveModerate)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
