// The packet cipher's candidates side by side: nanoseconds of thread CPU to encipher and to decipher one
// 1016-byte DATA payload in place, each with the same 56-byte key derived from a passphrase. The candidates
// take turns within every round, so a busy machine slows them alike; the table gives the median round and
// the ratio to Crypto++ block by block (what the packet cipher used to do).
// Usage: bench_cipher [rounds, default 200]
//        bench_cipher --only NAME encipher|decipher PAYLOADS   one candidate alone, for instruction counts:
//          valgrind --tool=callgrind --toggle-collect='*runOnly*' bench_cipher --only NAME encipher 1000
#include "Percentile.h"
#include "net/Blowfish.h"
#include "net/PacketCipher.h"

#include <crypto++/blowfish.h>
#include <crypto++/modes.h>

#ifdef TREVOLAN_HAVE_OPENSSL
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#endif

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace trv;

namespace {

// 1016 bytes is 127 eight-byte Blowfish blocks; the block-by-block loops below step by 8 and rely
// on the size being a multiple of 8.
constexpr size_t kPayload = 1016;
// Each timed turn runs this many payloads and divides by the count, which spreads the clock reads'
// cost and resolution over them.
constexpr int kPayloadsPerTurn = 50;

// A thread CPU clock leaves out time the thread spends descheduled; seconds and nanoseconds are
// joined, e.g. 2 s and 500 ns give 2000000500.
double threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

using Transform = std::function<bool(std::span<uint8_t>)>;

struct Candidate {
    std::string name;
    Transform encipher;
    Transform decipher;
};

// Derived once on first call and shared by every keyed candidate; the packet cipher gets the
// passphrase instead, and sameBytes checks that both routes give the same ciphertext.
const PacketCipher::Key& benchKey()
{
    static const PacketCipher::Key key = PacketCipher::deriveKey("bench-ck");
    return key;
}

std::vector<Candidate> candidates()
{
    std::vector<Candidate> list;
    const auto& key = benchKey();

    // Held by shared_ptr so the copied lambdas inside the copyable std::function share one keyed
    // object.
    auto packet = std::make_shared<PacketCipher>();
    packet->setKey("bench-ck");
    list.push_back({"PacketCipher", [packet](auto data) { return packet->encipherInPlace(data); },
                    [packet](auto data) { return packet->decipherInPlace(data); }});

    auto cppEnc = std::make_shared<CryptoPP::Blowfish::Encryption>(key.data(), key.size());
    auto cppDec = std::make_shared<CryptoPP::Blowfish::Decryption>(key.data(), key.size());
    // One ProcessBlock call per 8-byte block, in place.
    list.push_back({"Crypto++ ProcessBlock",
                    [cppEnc](auto data) {
                        for (size_t i = 0; i < data.size(); i += 8)
                            cppEnc->ProcessBlock(data.data() + i);
                        return true;
                    },
                    [cppDec](auto data) {
                        for (size_t i = 0; i < data.size(); i += 8)
                            cppDec->ProcessBlock(data.data() + i);
                        return true;
                    }});
    // A single call over the whole payload, with no xor blocks and no flags.
    list.push_back({"Crypto++ AdvancedProcessBlocks",
                    [cppEnc](auto data) {
                        cppEnc->AdvancedProcessBlocks(data.data(), nullptr, data.data(), data.size(), 0);
                        return true;
                    },
                    [cppDec](auto data) {
                        cppDec->AdvancedProcessBlocks(data.data(), nullptr, data.data(), data.size(), 0);
                        return true;
                    }});
    // Separate encryption and decryption mode objects, each keyed once here.
    auto ecbEnc = std::make_shared<CryptoPP::ECB_Mode<CryptoPP::Blowfish>::Encryption>(key.data(), key.size());
    auto ecbDec = std::make_shared<CryptoPP::ECB_Mode<CryptoPP::Blowfish>::Decryption>(key.data(), key.size());
    // ProcessData changes the mode object: fine for ECB, which keeps no chaining state, but not const.
    list.push_back({"Crypto++ ECB_Mode ProcessData",
                    [ecbEnc](auto data) {
                        ecbEnc->ProcessData(data.data(), data.data(), data.size());
                        return true;
                    },
                    [ecbDec](auto data) {
                        ecbDec->ProcessData(data.data(), data.data(), data.size());
                        return true;
                    }});

#ifdef TREVOLAN_HAVE_OPENSSL
    // The key schedule is built once; both directions use it, chosen by the BF_ENCRYPT or
    // BF_DECRYPT flag.
    auto bf = std::make_shared<BF_KEY>();
    BF_set_key(bf.get(), static_cast<int>(key.size()), key.data());
    list.push_back({"OpenSSL BF_ecb_encrypt",
                    [bf](auto data) {
                        for (size_t i = 0; i < data.size(); i += 8)
                            BF_ecb_encrypt(data.data() + i, data.data() + i, bf.get(), BF_ENCRYPT);
                        return true;
                    },
                    [bf](auto data) {
                        for (size_t i = 0; i < data.size(); i += 8)
                            BF_ecb_encrypt(data.data() + i, data.data() + i, bf.get(), BF_DECRYPT);
                        return true;
                    }});
    // EVP finds Blowfish only in the legacy provider; a context per direction, reused for every payload.
    if (OSSL_PROVIDER_load(nullptr, "legacy") && OSSL_PROVIDER_load(nullptr, "default")) {
        // The first init selects the cipher so that the key length can be set before the second
        // init supplies the key; padding is turned off so the output is exactly the input's size.
        // Any failed step yields an empty pointer.
        auto evpFor = [&key](int encrypt) {
            std::shared_ptr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
            EVP_CIPHER* bfEcb = EVP_CIPHER_fetch(nullptr, "BF-ECB", nullptr);
            if (!bfEcb)
                return std::shared_ptr<EVP_CIPHER_CTX>();
            const int keyLength = static_cast<int>(key.size());
            bool ok = EVP_CipherInit_ex(ctx.get(), bfEcb, nullptr, nullptr, nullptr, encrypt) == 1 &&
                      EVP_CIPHER_CTX_set_key_length(ctx.get(), keyLength) == 1 &&
                      EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nullptr, encrypt) == 1 &&
                      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1;
            EVP_CIPHER_free(bfEcb);
            return ok ? ctx : std::shared_ptr<EVP_CIPHER_CTX>();
        };
        auto evpEnc = evpFor(1), evpDec = evpFor(0);
        // Counts as success only when the update succeeds and writes every input byte at once, so
        // the output matches the other candidates in place.
        auto run = [](const std::shared_ptr<EVP_CIPHER_CTX>& ctx, std::span<uint8_t> data) {
            int written = 0;
            return EVP_CipherUpdate(ctx.get(), data.data(), &written, data.data(), static_cast<int>(data.size())) ==
                       1 &&
                   written == static_cast<int>(data.size());
        };
        // Both directions are needed, or the candidate is left out.
        if (evpEnc && evpDec)
            list.push_back({"OpenSSL EVP bf-ecb (legacy)", [evpEnc, run](auto data) { return run(evpEnc, data); },
                            [evpDec, run](auto data) { return run(evpDec, data); }});
        else
            std::fprintf(stderr, "OpenSSL EVP bf-ecb: not available, left out\n");
    } else {
        std::fprintf(stderr, "OpenSSL legacy provider: not loadable, EVP bf-ecb left out\n");
    }
#endif

    auto own = std::make_shared<Blowfish>();
    own->setKey(key);
    // The fold over the comma operator pushes one candidate per count in LaneCounts, named like
    // "own Blowfish, 4 blocks in flight". Each lambda discards the lane call's result and returns
    // true.
    auto addLanes = [&list, own]<int... Lanes>(std::integer_sequence<int, Lanes...>) {
        (list.push_back({"own Blowfish, " + std::to_string(Lanes) + (Lanes == 1 ? " block" : " blocks") + " in flight",
                         [own](auto data) { return own->encipherLanes<Lanes>(data), true; },
                         [own](auto data) { return own->decipherLanes<Lanes>(data), true; }}),
         ...);
    };
    addLanes(Blowfish::LaneCounts{});
    return list;
}

// Every candidate must produce the packet cipher's bytes, or its figure means nothing.
bool sameBytes(const std::vector<Candidate>& list)
{
    // A fixed, non-repeating byte pattern: i = 0 gives 7, i = 1 gives 38, and i = 9 gives 286 mod
    // 256 = 30.
    std::vector<uint8_t> plain(kPayload);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 31 + 7);
    std::vector<uint8_t> reference = plain;
    // The first candidate, the packet cipher, sets the reference. It is then checked against
    // itself, which still tests its decipher round trip.
    list.front().encipher(reference);
    bool same = true;
    for (const auto& candidate : list) {
        std::vector<uint8_t> data = plain;
        // Short-circuits, so a failed encipher skips the compare. A pass needs both the reference
        // ciphertext and the plaintext restored.
        bool ok = candidate.encipher(data) && data == reference && candidate.decipher(data) && data == plain;
        if (!ok)
            std::fprintf(stderr, "%s: different bytes\n", candidate.name.c_str());
        // Checking continues after a failure so every differing candidate is reported.
        same = same && ok;
    }
    return same;
}

// Kept out of line so callgrind's toggle-collect pattern finds a real frame around the measured
// loop.
__attribute__((noinline)) void runOnly(const Transform& transform, std::span<uint8_t> data, long payloads)
{
    for (long i = 0; i < payloads; ++i)
        transform(data);
}

// Matches the name exactly and runs that one transform; returns 2 when no candidate has the name.
int only(const std::vector<Candidate>& list, const std::string& name, const std::string& direction, long payloads)
{
    for (const auto& candidate : list) {
        if (candidate.name != name)
            continue;
        std::vector<uint8_t> data(kPayload, 0x5a);
        // Any direction other than "decipher" runs the encipher transform.
        runOnly(direction == "decipher" ? candidate.decipher : candidate.encipher, data, payloads);
        return 0;
    }
    std::fprintf(stderr, "no candidate named \"%s\"\n", name.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // The byte check runs before --only as well, so a mismatching candidate set exits with 1 in
    // either mode.
    auto list = candidates();
    if (!sameBytes(list))
        return 1;
    // Only exactly four arguments select the --only mode; with any other count, argv[1] is read as
    // a round count.
    if (argc == 5 && std::string(argv[1]) == "--only")
        return only(list, argv[2], argv[3], std::atol(argv[4]));
    // atoi gives 0 for non-numeric text, and the clamp then makes it 1 round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

    std::vector<std::vector<double>> encipherNs(list.size()), decipherNs(list.size());
    // Never restored: each call transforms the previous output, which keeps the size and block
    // alignment the same.
    std::vector<uint8_t> data(kPayload, 0x5a);
    auto perPayload = [&data](const Transform& transform) {
        double start = threadCpuNs();
        for (int i = 0; i < kPayloadsPerTurn; ++i)
            transform(data);
        return (threadCpuNs() - start) / kPayloadsPerTurn;
    };
    // Every round visits each candidate in list order, so a slow period on the machine lands on
    // all of them alike rather than on one.
    for (int round = 0; round < rounds; ++round) {
        for (size_t c = 0; c < list.size(); ++c) {
            encipherNs[c].push_back(perPayload(list[c].encipher));
            decipherNs[c].push_back(perPayload(list[c].decipher));
        }
    }

    std::printf("\nBlowfish ECB over one %zu-byte payload, thread CPU, median of %d rounds of %d payloads\n\n",
                kPayload, rounds, kPayloadsPerTurn);
    std::printf("| candidate                          | encipher ns | decipher ns | × Crypto++ ProcessBlock |\n");
    std::printf("|------------------------------------|-------------|-------------|-------------------------|\n");
    std::vector<double> encipherMedian, decipherMedian;
    // The sum of the Crypto++ ProcessBlock medians; e.g. 4000 + 4200 = 8200 ns, so a candidate at
    // 2000 + 2100 shows 0.50.
    double base = 0;
    for (size_t c = 0; c < list.size(); ++c) {
        encipherMedian.push_back(bench::percentile(encipherNs[c], 0.5));
        decipherMedian.push_back(bench::percentile(decipherNs[c], 0.5));
        if (list[c].name == "Crypto++ ProcessBlock")
            base = encipherMedian[c] + decipherMedian[c];
    }
    for (size_t c = 0; c < list.size(); ++c) {
        std::printf("| %-34s | %11.0f | %11.0f | %23.2f |\n", list[c].name.c_str(), encipherMedian[c],
                    decipherMedian[c], (encipherMedian[c] + decipherMedian[c]) / base);
    }
    return 0;
}
