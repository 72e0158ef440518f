#pragma once

// libjpeg-turbo helpers for the test and the bench: the reference 1/8 decode
// with the settings the app uses today, and encoders for fixtures.

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace LibjpegHelpers {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    std::vector<int> warnings; // message codes
};

inline void errorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

inline void countMessage(j_common_ptr cinfo, int level)
{
    if (level < 0)
        reinterpret_cast<ErrorManager*>(cinfo->err)->warnings.push_back(cinfo->err->msg_code);
}

inline void quietOutput(j_common_ptr) {}

inline void installErrorManager(ErrorManager& err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.emit_message = countMessage;
    err.pub.output_message = quietOutput;
}

struct Reference {
    bool ok = false;
    int width = 0;
    int height = 0;
    std::vector<int> warnings; // message codes up to the last scanline
    std::vector<uint8_t> bgra;
};

// libjpeg-turbo at 1/8: IFAST, no fancy upsampling, BGRA out.
inline Reference decodeEighth(const uint8_t* data, size_t size)
{
    Reference ref;
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = &err.pub;
    installErrorManager(err);
    jpeg_create_decompress(&cinfo);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return Reference{};
    }
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&cinfo);
    ref.width = int(cinfo.output_width);
    ref.height = int(cinfo.output_height);
    ref.bgra.resize(size_t(ref.width) * ref.height * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = ref.bgra.data() + size_t(cinfo.output_scanline) * ref.width * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    ref.warnings = err.warnings;
    ref.ok = true;
    jpeg_destroy_decompress(&cinfo);
    return ref;
}

struct EncodeParams {
    int width = 16;
    int height = 16;
    int components = 3;            // 1 grey, 3 colour, 4 CMYK
    int sampling[3][2] = {{1, 1}, {1, 1}, {1, 1}};
    int quality = 75;
    int restartInterval = 0;       // in MCUs
    bool optimize = false;
    bool progressive = false;
    bool arithmetic = false;
    bool rgb = false;              // store RGB (Adobe transform 0)
    bool longCodes = false;        // Huffman tables with 13- and 16-bit codes
    int forceQuant = 0;            // afterwards, set every DQT entry to this
    unsigned seed = 1;
};

// Smooth gradients with noise and hard edges: varied DC and AC in every block.
inline std::vector<uint8_t> makePixels(const EncodeParams& p)
{
    std::vector<uint8_t> px(size_t(p.width) * p.height * p.components);
    uint32_t state = p.seed * 2654435761u + 12345u;
    auto rnd = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 24;
    };
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            uint8_t* d = px.data() + (size_t(y) * p.width + x) * p.components;
            for (int c = 0; c < p.components; ++c) {
                int v = (x * (3 + c) + y * (5 - c)) % 256;
                if (((x / 13) + (y / 7) + c) % 5 == 0)
                    v = 255 - v;
                v += int(rnd() % 41) - 20;
                d[c] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        }
    }
    return px;
}

inline std::vector<uint8_t> encode(const EncodeParams& p)
{
    const std::vector<uint8_t> px = makePixels(p);
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = &err.pub;
    installErrorManager(err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(out);
        return {};
    }
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = JDIMENSION(p.width);
    cinfo.image_height = JDIMENSION(p.height);
    cinfo.input_components = p.components;
    cinfo.in_color_space = p.components == 1 ? JCS_GRAYSCALE : (p.components == 4 ? JCS_CMYK : JCS_RGB);
    jpeg_set_defaults(&cinfo);
    if (p.rgb)
        jpeg_set_colorspace(&cinfo, JCS_RGB);
    jpeg_set_quality(&cinfo, p.quality, TRUE);
    if (p.components <= 3) {
        for (int c = 0; c < p.components; ++c) {
            cinfo.comp_info[c].h_samp_factor = p.sampling[c][0];
            cinfo.comp_info[c].v_samp_factor = p.sampling[c][1];
        }
    }
    if (p.longCodes) {
        // EOB (AC) or 0 (DC) short, everything else 13 or 16 bits long.
        for (int slot = 0; slot < 2; ++slot) {
            JHUFF_TBL* dc = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&cinfo));
            std::memset(dc->bits, 0, sizeof dc->bits); // not cleared by the allocator
            dc->bits[2] = 1;
            dc->bits[13] = 6;
            dc->bits[16] = 5;
            for (int i = 0; i < 12; ++i)
                dc->huffval[i] = UINT8(i);
            JHUFF_TBL* ac = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&cinfo));
            std::memset(ac->bits, 0, sizeof ac->bits);
            ac->bits[1] = 1;
            ac->bits[13] = 80;
            ac->bits[16] = 81;
            int n = 0;
            ac->huffval[n++] = 0x00;
            ac->huffval[n++] = 0xF0;
            for (int r = 0; r < 16; ++r)
                for (int s = 1; s <= 10; ++s)
                    ac->huffval[n++] = UINT8(r << 4 | s);
            cinfo.dc_huff_tbl_ptrs[slot] = dc;
            cinfo.ac_huff_tbl_ptrs[slot] = ac;
        }
    }
    cinfo.restart_interval = unsigned(p.restartInterval);
    cinfo.optimize_coding = p.optimize ? TRUE : FALSE;
    cinfo.arith_code = p.arithmetic ? TRUE : FALSE;
    if (p.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(px.data()) + size_t(cinfo.next_scanline) * p.width * p.components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> result(out, out + outSize);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    if (p.forceQuant) {
        // Patch 8-bit DQT segments in place (the headers are simple here).
        for (size_t i = 2; i + 4 < result.size() && result[i + 1] != 0xDA;) {
            const size_t len = size_t(result[i + 2]) << 8 | result[i + 3];
            if (result[i + 1] == 0xDB)
                for (size_t t = i + 4; t + 65 <= i + 2 + len; t += 65)
                    std::memset(&result[t + 1], p.forceQuant, 64);
            i += 2 + len;
        }
    }
    return result;
}

// Lossless re-encode of the same coefficients with restart markers.
inline std::vector<uint8_t> withRestarts(const std::vector<uint8_t>& jpeg, unsigned interval)
{
    jpeg_decompress_struct src;
    jpeg_compress_struct dst;
    ErrorManager err; // shared: either side jumps to the same place
    src.err = &err.pub;
    dst.err = &err.pub;
    installErrorManager(err);
    jpeg_create_decompress(&src);
    jpeg_create_compress(&dst);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&dst);
        jpeg_destroy_decompress(&src);
        std::free(out);
        return {};
    }
    jpeg_mem_src(&src, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&src, TRUE);
    jvirt_barray_ptr* coefs = jpeg_read_coefficients(&src);
    jpeg_copy_critical_parameters(&src, &dst);
    dst.restart_interval = interval;
    jpeg_mem_dest(&dst, &out, &outSize);
    jpeg_write_coefficients(&dst, coefs);
    jpeg_finish_compress(&dst);
    jpeg_finish_decompress(&src);
    std::vector<uint8_t> result(out, out + outSize);
    jpeg_destroy_compress(&dst);
    jpeg_destroy_decompress(&src);
    std::free(out);
    return result;
}

} // namespace LibjpegHelpers
