/*
 * Loads the layout's pictures and background, then serves them two ways: as file bytes split into
 * multi-part stream messages that are resent on a fixed period, and as bytes of the layout record.
 * open() decides once whether a background file fits inside the record. presetFlags(),
 * writeBackground() and due() all follow that one decision, so the record and the stream never
 * both carry the background.
 */
#include "ShowPictures.h"

#include "layout/ElementKind.h"
#include "layout/LayoutGeometry.h"
#include "layout/PresetPayloads.h"
#include "layout/PresetRecord.h"
#include "media/MultiPartWriter.h"

#include <fstream>
#include <iterator>

namespace trvserver {

namespace {

constexpr int kPictureKind = static_cast<int>(trv::ElementKind::Picture);
// A show control message (kind 15) of subtype 2: a part of the show's background file.
constexpr uint8_t kBackgroundFileByte = static_cast<uint8_t>(static_cast<int>(trv::ElementKind::End) | 2 << 4);
constexpr uint16_t kBackgroundFileId = 2;
// The record's head and a video element, before the pictures and the background.
constexpr size_t kRecordBaseBytes = 3 + trv::kElementHeaderBytes;

bool isUrl(const std::string& source)
{
    return source.rfind("http://", 0) == 0 || source.rfind("https://", 0) == 0;
}

std::optional<ShowPictures::Picture> load(const std::string& source, std::string* why)
{
    ShowPictures::Picture picture;
    if (isUrl(source)) {
        picture.url = source;
        return picture;
    }
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        *why = source + ": cannot be read";
        return std::nullopt;
    }
    // One byte past the limit tells a file that is too large without reading all of it.
    picture.bytes.resize(ShowPictures::kMaxFileBytes + 1);
    in.read(reinterpret_cast<char*>(picture.bytes.data()), static_cast<std::streamsize>(picture.bytes.size()));
    // gcount trims the buffer to what was read. A file of exactly kMaxFileBytes is kept, and
    // anything longer is refused below.
    picture.bytes.resize(static_cast<size_t>(in.gcount()));
    if (picture.bytes.empty()) {
        *why = source + ": empty";
        return std::nullopt;
    }
    if (picture.bytes.size() > ShowPictures::kMaxFileBytes) {
        *why = source + ": larger than " + std::to_string(ShowPictures::kMaxFileBytes) + " bytes";
        return std::nullopt;
    }
    return picture;
}

void le16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void le32(std::vector<uint8_t>& out, uint32_t value)
{
    le16(out, value & 0xFFFF);
    le16(out, value >> 16);
}

void cString(std::vector<uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

}  // namespace

std::optional<ShowPictures> ShowPictures::open(const std::vector<std::string>& sources,
                                               const std::optional<std::string>& background, std::string* why)
{
    ShowPictures pictures;
    for (const std::string& source : sources) {
        std::optional<Picture> picture = load(source, why);
        // The first source that fails stops the whole open; `why` gets the option name prefixed to
        // the file's reason.
        if (!picture) {
            *why = "--picture " + *why;
            return std::nullopt;
        }
        pictures.m_pictures.push_back(std::move(*picture));
    }
    if (background) {
        pictures.m_background = load(*background, why);
        if (!pictures.m_background) {
            *why = "--background " + *why;
            return std::nullopt;
        }
        // Size of the record with the background inline: the head and a video element (counted
        // even without video), the 4-byte length, the file's bytes, and per picture an element
        // header, the payload byte and any URL with its zero terminator.
        size_t record = kRecordBaseBytes + 4 + pictures.m_background->bytes.size();
        for (const Picture& picture : pictures.m_pictures)
            record += trv::kElementHeaderBytes + 1 + (picture.url.empty() ? 0 : picture.url.size() + 1);
        // A URL background always stays in the record; only a file that would push the record past
        // kMaxRecordBytes moves to the stream.
        pictures.m_backgroundInStream = pictures.m_background->url.empty() && record > kMaxRecordBytes;
    }
    return pictures;
}

std::vector<std::vector<uint8_t>> ShowPictures::due(uint32_t nowMs)
{
    if (!m_started) {
        m_started = true;
        m_nextMs = nowMs;
    }
    std::vector<std::vector<uint8_t>> out;
    // The signed difference keeps this comparison right across the tick count's wrap.
    if (static_cast<int32_t>(nowMs - m_nextMs) < 0)
        return out;
    // The next round is timed from this call, so a late call delays later rounds rather than
    // bunching them.
    m_nextMs = nowMs + kRepeatMs;
    for (size_t i = 0; i < m_pictures.size(); ++i) {
        // URL pictures have no bytes and send nothing, but they keep their index, so kind byte and
        // id still match the element's row.
        if (m_pictures[i].bytes.empty())
            continue;
        // Bit 7 clear: a part of a picture object; each picture keeps its own id.
        const uint8_t kindByte = static_cast<uint8_t>(kPictureKind | i << 4);
        // Picture i gets id 2(i+1), from 2 for the first to 16 for the eighth, and the same id in
        // every round.
        const auto id = static_cast<uint16_t>((i + 1) << 1);
        for (auto& part : trv::splitIntoParts(kindByte, id, m_pictures[i].bytes))
            out.push_back(std::move(part));
    }
    if (m_backgroundInStream)
        for (auto& part : trv::splitIntoParts(kBackgroundFileByte, kBackgroundFileId, m_background->bytes))
            out.push_back(std::move(part));
    return out;
}

uint8_t ShowPictures::presetFlags() const
{
    // Zero when there is no background or it travels in the stream, which matches
    // writeBackground() adding nothing then.
    if (!m_background || m_backgroundInStream)
        return 0;
    return m_background->url.empty() ? trv::kPresetBackgroundInRecord | trv::kPresetInlineBackground
                                     : trv::kPresetBackgroundUrl;
}

void ShowPictures::writeBackground(std::vector<uint8_t>& record) const
{
    if (!m_background || m_backgroundInStream)
        return;
    if (!m_background->url.empty()) {
        cString(record, m_background->url);
        return;
    }
    // An inline file is written as its 32-bit length and then its bytes; a URL is written as its
    // text and a zero byte.
    le32(record, static_cast<uint32_t>(m_background->bytes.size()));
    record.insert(record.end(), m_background->bytes.begin(), m_background->bytes.end());
}

void ShowPictures::writeElements(std::vector<uint8_t>& record) const
{
    for (size_t i = 0; i < m_pictures.size(); ++i) {
        record.push_back(trv::elementByte(kPictureKind, static_cast<int>(i), true));
        // Rows are eighths of the height; for example, picture 2 spans 2/8 to 3/8 of kFractionMax.
        const uint32_t top = static_cast<uint32_t>(i) * trv::kFractionMax / 8;
        const uint32_t bottom = static_cast<uint32_t>(i + 1) * trv::kFractionMax / 8;
        // Left, right, top and bottom: left is three quarters of the width and right is the full
        // width.
        for (uint32_t edge : {trv::kFractionMax * 3 / 4, trv::kFractionMax, top, bottom})
            le16(record, edge);
        if (m_pictures[i].url.empty()) {
            record.push_back(0);  // the picture comes in the stream
        } else {
            record.push_back(trv::PicturePayload::kFromUrl);
            cString(record, m_pictures[i].url);
        }
    }
}

}  // namespace trvserver
