// Deciphering throughput of the table cipher against libcrypto's Blowfish on
// the same bytes. Registered with Google Benchmark.
#ifndef ZEB_BENCH_CIPHER_BENCH_H_
#define ZEB_BENCH_CIPHER_BENCH_H_

namespace zeb::bench {

// "cipher/zeb": Blowfish::DecryptBlocks on one 4096-byte chunk, as the table
// reader deciphers it. "cipher/openssl": BF_ecb_encrypt(BF_DECRYPT) on the
// same chunk, block by block, with the bytes of each 4-byte group reversed
// before and after as the table files need. "cipher/openssl-raw": the same
// without the reversal (not a correct decipherment of the files; the
// cipher's own speed).
void RegisterCipherBenchmarks(double minTime, int repetitions);

}  // namespace zeb::bench

#endif  // ZEB_BENCH_CIPHER_BENCH_H_
