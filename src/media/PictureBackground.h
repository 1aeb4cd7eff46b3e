#pragma once

#include "layout/BackgroundPicture.h"
#include "media/Picture.h"

namespace trv {

// The show's background on a Picture: held at the main view's client size, from the layout record, a
// background file or a URL. Window thread; a download lands on its fetcher's thread.
class PictureBackground final : public BackgroundPicture {
public:
    PictureBackground() { m_picture.setNaturalSize(NaturalSize::No); }

    bool holdsPicture() const override { return !m_picture.empty(); }
    void drawPart(plat::Canvas& canvas, const plat::Rect& area) override;
    void loadUrl(const std::string& url, int widthPx, int heightPx) override;
    void loadBytes(std::span<const uint8_t> bytes, int widthPx, int heightPx) override;
    void clear() override { m_picture.clear(); }
    bool tick() override { return m_picture.tick(); }
    void resize(int widthPx, int heightPx) override { m_picture.setTarget(widthPx, heightPx); }

    Picture& picture() { return m_picture; }

private:
    Picture m_picture;
};

}  // namespace trv
