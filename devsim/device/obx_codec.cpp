/*
 * Cuts requests out of the OUT byte stream, checks them and builds response frames. RequestReader
 * gathers bytes from SOH on and passes each finished candidate to CheckRequest, which reports the
 * first fault it meets or fills in the request. Both directions use the same checksum, taken from
 * the byte after SOH up to and including ENQ. The reader keeps its partial frame and its skipping
 * state between transfers, so bytes must be pushed in stream order and Reset() called when the
 * stream is broken off.
 */
#include "devsim/device/obx_codec.h"

namespace devsim::obx {

const char* FrameErrorName(FrameError error) {
    switch (error) {
        case FrameError::kNone:
            return "good";
        case FrameError::kSoh:
            return "no SOH";
        case FrameError::kLength:
            return "LEN does not match the frame";
        case FrameError::kEnq:
            return "no ENQ before the checksum";
        case FrameError::kBcc:
            return "bad checksum";
        case FrameError::kEtx:
            return "no ETX at the end";
    }
    return "unknown";
}

uint16_t SumBytes(const uint8_t* begin, const uint8_t* end) {
    uint16_t sum = 0;
    for (const uint8_t* p = begin; p != end; ++p) {
        // The cast makes the sum wrap at 65536, which no frame reaches: even 229 bytes of 0xFF add
        // up to 58395.
        sum = static_cast<uint16_t>(sum + *p);
    }
    return sum;
}

void PutBcc(uint16_t sum, uint8_t out[4]) {
    for (int i = 0; i < 4; ++i) {
        // Nibbles above 9 become ':' to '?', not hex letters: 0x01AF gives 0x30 0x31 0x3A 0x3F.
        out[i] = static_cast<uint8_t>(((sum >> (12 - 4 * i)) & 0x0F) + 0x30);
    }
}

FrameError CheckRequest(const uint8_t* frame, std::size_t size, Request* out) {
    if (size < 1 || frame[0] != kSoh) {
        return FrameError::kSoh;
    }
    // The size limits come first, so frame[1] exists and the expected LEN fits in a byte. A frame
    // of 12 bytes must carry 0x26.
    if (size < kMinRequestFrame || size > kMaxRequestFrame ||
        frame[1] != static_cast<uint8_t>(size - kMinRequestFrame + kRequestLenBase)) {
        return FrameError::kLength;
    }
    // The last six bytes are ENQ, four checksum characters and ETX. In a 12-byte frame ENQ is at
    // 6, which leaves bytes 4 and 5 for data.
    const std::size_t enq = size - 6;
    if (frame[enq] != kEnq) {
        return FrameError::kEnq;
    }
    uint8_t bcc[4];
    PutBcc(SumBytes(frame + 1, frame + enq + 1), bcc);
    for (int i = 0; i < 4; ++i) {
        if (frame[enq + 1 + i] != bcc[i]) {
            return FrameError::kBcc;
        }
    }
    if (frame[size - 1] != kEtx) {
        return FrameError::kEtx;
    }
    // Reached only by a good frame, so after an error the request is unchanged. Null is allowed
    // for a caller that wants just the verdict.
    if (out != nullptr) {
        out->seq = frame[2];
        out->cmd = frame[3];
        out->data.assign(reinterpret_cast<const char*>(frame + 4), enq - 4);
    }
    return FrameError::kNone;
}

Bytes EncodeResponse(uint8_t seq, uint8_t cmd, std::string_view data,
                     const uint8_t status[kStatusBytes]) {
    const std::size_t n = data.size() < kMaxResponseData ? data.size() : kMaxResponseData;
    Bytes frame;
    // The 17 bytes besides data are SOH, LEN, SEQ, CMD, EOT, six status bytes, ENQ, four checksum
    // characters and ETX.
    frame.reserve(n + 17);
    frame.push_back(kSoh);
    frame.push_back(static_cast<uint8_t>(n + kResponseLenBase));
    frame.push_back(seq);
    frame.push_back(cmd);
    frame.insert(frame.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    frame.push_back(kEot);
    frame.insert(frame.end(), status, status + kStatusBytes);
    frame.push_back(kEnq);
    uint8_t bcc[4];
    // Must run while ENQ is the last byte, as the sum ends there.
    PutBcc(SumBytes(frame.data() + 1, frame.data() + frame.size()), bcc);
    frame.insert(frame.end(), bcc, bcc + 4);
    frame.push_back(kEtx);
    return frame;
}

bool RequestReader::Push(uint8_t byte, bool lastOfTransfer, Candidate* out) {
    if (skipping_) {
        if (lastOfTransfer && byte == kEtx) {
            skipping_ = false;
        }
        return false;
    }
    if (buffer_.empty() && byte != kSoh) {
        return false;  // not part of any frame: nothing to answer
    }
    buffer_.push_back(byte);
    if (buffer_.size() < 2) {
        return false;
    }
    const uint8_t len = buffer_[1];
    const bool lenUsable = len >= kRequestLenBase;
    // The total size LEN announces: 0x26 means 12 bytes. A LEN below 0x24 announces no size, so
    // such a frame ends by one of the two tests further down.
    const std::size_t expected = lenUsable ? len - kRequestLenBase + kMinRequestFrame : 0;
    if (lenUsable && buffer_.size() == expected) {
        return Complete(lastOfTransfer, out);
    }
    if (lastOfTransfer && byte == kEtx && (!lenUsable || EnqInPlace())) {
        return Complete(lastOfTransfer, out);
    }
    // Only a frame with an unusable LEN gets this far, since a usable one completes at 229 bytes
    // or earlier. It keeps the buffer from growing without end.
    if (buffer_.size() >= kMaxRequestFrame) {
        return Complete(lastOfTransfer, out);
    }
    return false;
}

// ENQ where a frame ending here would have it: the host meant this as a whole frame, whatever
// its LEN says. A data byte 0x03 that merely ends a transfer rarely has 0x05 six bytes before it.
bool RequestReader::EnqInPlace() const {
    const std::size_t size = buffer_.size();
    return size >= kMinRequestFrame && buffer_[size - 6] == kEnq;
}

bool RequestReader::Complete(bool lastOfTransfer, Candidate* out) {
    out->bytes.swap(buffer_);
    // Needed after the swap, which leaves the candidate's former bytes in the buffer.
    buffer_.clear();
    out->request = Request{};
    out->error = CheckRequest(out->bytes.data(), out->bytes.size(), &out->request);
    if (out->error != FrameError::kNone) {
        // If the bad frame already ended its transfer with ETX, nothing of it is left to skip and
        // the next byte may start a new frame.
        skipping_ = !(lastOfTransfer && out->bytes.back() == kEtx);
    }
    return true;
}

void RequestReader::Reset() {
    buffer_.clear();
    skipping_ = false;
}

}  // namespace devsim::obx
