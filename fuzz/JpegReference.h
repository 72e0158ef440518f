#pragma once

// Decodes in a fresh libjpeg-turbo decompressor each time: what the application's decoders must
// give for the same bytes.

#include <turbojpeg.h>  // the TJFLAG_ settings

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace JpegReference {

struct Header {
    bool ok = false;  // read without a fatal error
    int width = 0;
    int height = 0;
    J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
    unsigned restartInterval = 0;
    bool progressive = false;
};

inline Header header(const uint8_t* data, size_t size) {
    struct Errors {
        jpeg_error_mgr pub;
        std::jmp_buf jump;
    };
    struct State {
        jpeg_decompress_struct cinfo;
        Errors err;
        Header header;
    };
    auto* st = new State{};
    st->cinfo.err = jpeg_std_error(&st->err.pub);
    st->err.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Errors*>(c->err)->jump, 1); };
    st->err.pub.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&st->cinfo);
    if (setjmp(st->err.jump)) {
        jpeg_destroy_decompress(&st->cinfo);
        delete st;
        return Header{};
    }
    jpeg_mem_src(&st->cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&st->cinfo, TRUE) == JPEG_HEADER_OK) {
        Header& h = st->header;
        h.ok = true;
        h.width = int(st->cinfo.image_width);
        h.height = int(st->cinfo.image_height);
        h.colorSpace = st->cinfo.jpeg_color_space;
        h.restartInterval = st->cinfo.restart_interval;
        h.progressive = st->cinfo.progressive_mode;
    }
    jpeg_destroy_decompress(&st->cinfo);
    const Header out = st->header;
    delete st;
    return out;
}

struct Rows {
    bool ok = false;  // no fatal error, and every row asked for was read
    bool finished = false;  // every row read, then the stream to its end without a fatal error
    std::vector<int> warnings;  // message codes
    int width = 0;
    int height = 0;   // of the whole output
    std::vector<uint8_t> bgra;  // the rows asked for
};

// Output rows [skip, skip + keep) (keep < 0: to the end) at scale num/denom, BGRA, with TurboJPEG's
// settings for `flags` (TJFLAG_FASTUPSAMPLE, TJFLAG_FASTDCT) through libjpeg's row interface.
inline Rows libjpeg(const uint8_t* data, size_t size, int num, int denom, int flags, int skip = 0, int keep = -1) {
    struct Errors {
        jpeg_error_mgr pub;
        std::jmp_buf jump;
        std::vector<int> codes;
    };
    struct State {
        jpeg_decompress_struct cinfo;
        Errors err;
        Rows rows;
        std::vector<uint8_t> spare;
    };
    auto* st = new State{};
    st->cinfo.err = jpeg_std_error(&st->err.pub);
    st->err.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Errors*>(c->err)->jump, 1); };
    st->err.pub.emit_message = [](j_common_ptr c, int level) {
        if (level < 0) reinterpret_cast<Errors*>(c->err)->codes.push_back(c->err->msg_code);
    };
    jpeg_create_decompress(&st->cinfo);
    if (setjmp(st->err.jump)) {
        jpeg_destroy_decompress(&st->cinfo);
        Rows failed;
        failed.warnings = std::move(st->err.codes);
        delete st;
        return failed;
    }
    jpeg_mem_src(&st->cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&st->cinfo, TRUE);
    st->cinfo.scale_num = unsigned(num);
    st->cinfo.scale_denom = unsigned(denom);
    st->cinfo.out_color_space = JCS_EXT_BGRA;
    if (flags & TJFLAG_FASTUPSAMPLE) st->cinfo.do_fancy_upsampling = FALSE;
    if (flags & TJFLAG_FASTDCT) st->cinfo.dct_method = JDCT_FASTEST;
    jpeg_start_decompress(&st->cinfo);
    Rows& r = st->rows;
    r.width = int(st->cinfo.output_width);
    r.height = int(st->cinfo.output_height);
    const int end = keep < 0 ? r.height : skip + keep;
    if (end <= r.height && skip <= end) {
        const size_t stride = size_t(r.width) * 4;
        r.bgra.assign(stride * size_t(end - skip), 0);
        st->spare.resize(stride);
        while (int(st->cinfo.output_scanline) < end) {
            const int y = int(st->cinfo.output_scanline);
            JSAMPROW row = y < skip ? st->spare.data() : r.bgra.data() + size_t(y - skip) * stride;
            if (jpeg_read_scanlines(&st->cinfo, &row, 1) != 1) break;
        }
        r.ok = int(st->cinfo.output_scanline) == end;
        // What follows the last row (TurboJPEG reads it too): a fatal error there keeps the rows.
        if (r.ok && end == r.height && setjmp(st->err.jump) == 0) {
            jpeg_finish_decompress(&st->cinfo);
            r.finished = true;
        }
    }
    r.warnings = std::move(st->err.codes);
    jpeg_abort_decompress(&st->cinfo);
    jpeg_destroy_decompress(&st->cinfo);
    Rows out = std::move(st->rows);
    delete st;
    return out;
}

// The rows of a whole decode at the DCT scale that gives `size` for a `width` x `height` picture,
// found as TurboJPEG finds it (the first of its scaling factors whose size fits); not ok when no
// factor gives that size.
inline Rows libjpegAtSize(const uint8_t* data, size_t size, int width, int height, int outWidth, int outHeight,
                          int flags) {
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (TJSCALED(width, f) == outWidth && TJSCALED(height, f) == outHeight)
            return libjpeg(data, size, f.num, f.denom, flags);
    }
    return {};
}

// Damage in the data: a cut, a bad code, a lost restart.
inline bool isDamage(int code) {
    return code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE || code == JWRN_MUST_RESYNC || code == JWRN_JPEG_EOF ||
           code == JWRN_NOT_SEQUENTIAL;
}

}  // namespace JpegReference
