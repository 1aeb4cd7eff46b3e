#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trvserver {

// The pictures of the producer's layout and its background. A picture from a file travels in the stream as a
// multi-part object, again every kRepeatMs under the same object id, so that viewers who join later complete it
// (from the parts of two rounds, if need be) and those who have it do not load it again. A background file goes
// inside the layout record while the record stays within what a tree link carries; a larger one goes in the
// stream as the show's background file, repeated the same way. A picture or background given by URL is fetched
// by each viewer. Network thread only, after open.
class ShowPictures {
public:
    static constexpr uint32_t kRepeatMs = 5000;
    // An object larger than this needs a show flag; the producer's pictures stay below it.
    static constexpr size_t kMaxFileBytes = 104448;
    // The layout record travels in one tree control message: its type byte and the record.
    static constexpr size_t kMaxRecordBytes = 16000;

    struct Picture {
        std::string url;             // a picture the viewers fetch
        std::vector<uint8_t> bytes;  // or the file's bytes, sent in the stream
    };

    // Reads the files among `sources` and `background` (an http:// or https:// source is a URL); none, and why,
    // when a file cannot be read, is empty or is too large.
    static std::optional<ShowPictures> open(const std::vector<std::string>& sources,
                                            const std::optional<std::string>& background, std::string* why);
    ShowPictures() = default;

    bool empty() const { return m_pictures.empty() && !m_background; }
    // The background file goes in the stream, not in the layout record.
    bool backgroundInStream() const { return m_backgroundInStream; }
    const std::vector<Picture>& pictures() const { return m_pictures; }

    // The stream messages due at `nowMs` of the show's clock (the first call starts it): every file picture
    // in parts, at once and then every kRepeatMs.
    std::vector<std::vector<uint8_t>> due(uint32_t nowMs);

    // The layout record's flags byte bits for the background, and what follows the head for it.
    uint8_t presetFlags() const;
    void writeBackground(std::vector<uint8_t>& record) const;
    // The element records of the pictures: picture i in the i-th of eight rows of the layout's right quarter.
    void writeElements(std::vector<uint8_t>& record) const;

private:
    std::vector<Picture> m_pictures;
    std::optional<Picture> m_background;
    bool m_backgroundInStream = false;
    bool m_started = false;
    uint32_t m_nextMs = 0;
};

}  // namespace trvserver
