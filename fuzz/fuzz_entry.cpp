// Any bytes as a stream entry record: as the record text (the page's Key) and, since the cipher keeps
// almost all inputs from reaching it, as the deciphered plain text directly. Every input must end in a
// status, and every read in a result code, without leaving the input.
#include "FuzzCheck.h"
#include "session/AnsiText.h"
#include "session/EntryCipher.h"
#include "session/EntryKey.h"
#include "session/EntryRecord.h"
#include "session/EntryRecordBuilder.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using fuzzcheck::check;

const trv::EntryKey& fuzzKey()
{
    static const trv::EntryKey key = *trv::EntryKey::derive("fuzz password", "fuzz salt");
    return key;
}

void readEverything(const trv::EntryRecord& record)
{
    check(record.status() >= 0 && record.status() <= 3);
    for (int tag = 0; tag < 256; ++tag) {
        auto t = static_cast<uint8_t>(tag);
        std::string s;
        uint8_t u8 = 0;
        uint16_t u16 = 0;
        uint32_t u32 = 0;
        uint64_t u64 = 0;
        int results[] = {record.readString(t, s), record.readU8(t, u8), record.readU16(t, u16),
                         record.read32(t, u32), record.read64(t, u64)};
        for (int r : results)
            check(r >= 0 && r <= 5 && (record.status() == 0 || r == record.status()));
    }
    if (record.status() != 0)
        check(record.tags().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);

    trv::EntryRecord fromText =
        trv::EntryRecord::decode(std::string(bytes.begin(), bytes.end()), fuzzKey().key, fuzzKey().iv);
    readEverything(fromText);

    trv::EntryRecord fromPlain = trv::EntryRecord::fromPlainText(bytes);
    readEverything(fromPlain);

    // The same entries framed with a correct length and digest, then through the cipher: a record the
    // builder rebuilds from what decoded must decode to the same values.
    trv::EntryRecord framed = trv::EntryRecord::fromPlainText(trv::EntryRecordBuilder::framePlainText(bytes));
    readEverything(framed);
    if (framed.status() == 0) {
        trv::EntryRecordBuilder builder;
        for (uint8_t tag : framed.tags())
            check(builder.setBytes(tag, *framed.value(tag)));
        auto text = builder.text(fuzzKey());
        check(text.has_value());
        trv::EntryRecord again = trv::EntryRecord::decode(*text, fuzzKey().key, fuzzKey().iv);
        check(again.status() == 0 && again.tags() == framed.tags());
        for (uint8_t tag : framed.tags()) {
            auto a = *framed.value(tag);
            auto b = *again.value(tag);
            check(std::equal(a.begin(), a.end(), b.begin(), b.end()));
        }
    }

    std::string ansi = trv::ansiFromUtf16le(bytes);
    if (trv::isCleanUtf16le(bytes))
        check(trv::utf16leFromAnsi(ansi) == bytes);
    return 0;
}
