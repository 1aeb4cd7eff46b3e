#pragma once

#include <vorbis/codec.h>

namespace trv {

// The libvorbis state of one stream, for the encoder and the decoder of this library (their headers keep it
// behind a pointer, so that libvorbis stays out of theirs). libvorbis keeps pointers between the parts (the
// DSP state to the info, the block to the DSP state): the state lives on the heap and never moves. Each clear
// runs only for what was initialised.
struct VorbisCodecState {
    vorbis_info info{};
    vorbis_comment comment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    bool dspReady = false;  // dsp and block initialised

    VorbisCodecState()
    {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~VorbisCodecState()
    {
        if (dspReady) {
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    VorbisCodecState(const VorbisCodecState&) = delete;
    VorbisCodecState& operator=(const VorbisCodecState&) = delete;
};

}  // namespace trv
