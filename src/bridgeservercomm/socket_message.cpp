/*
 * Builds and reads one frame in a single growing buffer, where offset_ is both the write end and
 * the read position and counts the ten header bytes. A sender appends its values and then calls
 * WriteLength, since appending leaves the header alone. A receiver sets the offset to 0, feeds
 * PutReadByte until it stops answering -1, and calls TerminateReceive before it reads. A length
 * once read stays in payload_length_, so a changed header needs a forced read.
 */
#include "src/bridgeservercomm/socket_message.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "liball/std/text_cp.h"
#include "src/xml/Crypter.h"

qvSocketMessage::qvSocketMessage(int64_t size, char fill, const char* marker) : marker_(marker) {
    if (size < 0) size = 0;
    // A size of 100 becomes 64, which gives a buffer of 128 bytes and a capacity_ of 118, the
    // buffer less its header.
    size = size / 64 * 64;
    buffer_.assign(static_cast<size_t>(size + 64), fill);
    capacity_ = size + 54;
    std::memset(buffer_.data(), 0, header_size);
}

qvSocketMessage::qvSocketMessage(const qv_mfc_str& text) {
    buffer_.assign(576, '\0');
    capacity_ = 566;
    *this << text;
}

qvSocketMessage& qvSocketMessage::operator=(const qvSocketMessage& other) {
    if (this == &other) return *this;
    payload_length_ = -1;
    connection = 0;
    const int64_t n = other.offset_;
    // With the offset at 0, fits and grow_for measure from the start of the buffer, which is right
    // because n already counts the header.
    offset_ = 0;
    if (!fits(n)) grow_for(n);
    std::memcpy(buffer_.data(), other.buffer_.data(), static_cast<size_t>(n));
    offset_ = n;
    marker_ = other.marker_;
    return *this;
}

void qvSocketMessage::grow_for(int64_t n) {
    // Leaves more than n bytes beyond the offset: with offset 576 and n 100 the new size is 64 +
    // 576 + 64 = 704, where 676 are needed.
    std::vector<char> bigger(static_cast<size_t>(n / 64 * 64 + offset_ + 64), '\0');
    std::memcpy(bigger.data(), buffer_.data(), std::min(buffer_.size(), bigger.size()));
    buffer_.swap(bigger);
    capacity_ = static_cast<int64_t>(buffer_.size()) - header_size;
}

void qvSocketMessage::append(const char* bytes, int64_t n) {
    if (n <= 0) return;
    if (!fits(n)) grow_for(n);
    std::memcpy(buffer_.data() + offset_, bytes, static_cast<size_t>(n));
    offset_ += n;
}

void qvSocketMessage::Reset(int64_t size, char fill, bool receive) {
    payload_length_ = -1;
    connection = 0;
    if (size < 0) size = 0;
    // Set before the size check, so that the size asked for is room for payload alone, behind the
    // header.
    offset_ = header_size;
    if (!fits(size)) grow_for(size);
    std::memset(buffer_.data(), 0, header_size);
    std::memset(buffer_.data() + header_size, fill, buffer_.size() - header_size);
    offset_ = receive ? 0 : header_size;
}

int64_t qvSocketMessage::Load(const char* bytes, int64_t n) {
    payload_length_ = -1;
    connection = 0;
    if (n < 0 || (n > 0 && !bytes)) n = 0;
    offset_ = 0;
    if (!fits(n)) grow_for(n);
    std::fill(buffer_.begin(), buffer_.end(), '\0');
    if (n > 0) std::memcpy(buffer_.data(), bytes, static_cast<size_t>(n));
    offset_ = header_size;
    return capacity_;
}

void qvSocketMessage::AddSize(int64_t n) {
    if (n > 0 && !fits(n)) grow_for(n);
}

int64_t qvSocketMessage::WriteLength() {
    if (buffer_.empty() || offset_ < header_size) return 0;
    const int64_t n = offset_ - header_size;
    char digits[32];
    const int len = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(n));
    // Clearing first removes the digits of a longer number: an offset of 15 leaves "5" and nine
    // NULs. An offset of exactly 10 writes "0".
    std::memset(buffer_.data(), 0, header_size);
    std::memcpy(buffer_.data(), digits, static_cast<size_t>(std::min(len, header_size)));
    return n;
}

int64_t qvSocketMessage::ReadLength(bool force) {
    if (payload_length_ >= 0 && !force) return payload_length_;
    if (buffer_.empty() || offset_ < header_size) return 0;
    // The extra byte ends the text even when all ten header bytes are digits. "9999999999" comes
    // out as max_payload and "-5" as 0.
    char digits[header_size + 1] = {};
    std::memcpy(digits, buffer_.data(), header_size);
    long long n = std::strtoll(digits, nullptr, 10);
    if (n < 0) n = 0;
    if (n > max_payload) n = max_payload;
    payload_length_ = n;
    return n;
}

int64_t qvSocketMessage::PutReadByte(char byte) {
    append(&byte, 1);
    // Forced, because payload_length_ may still hold the length of an earlier frame. With a header
    // of 3, the first twelve bytes answer -1 and the thirteenth answers 3.
    if (offset_ == header_size) ReadLength(true);
    if (offset_ < header_size || payload_length_ < 0 || offset_ - header_size < payload_length_) return -1;
    return payload_length_;
}

qvSocketMessage& qvSocketMessage::operator<<(char c) {
    append(&c, 1);
    return *this;
}

qvSocketMessage& qvSocketMessage::operator<<(const qv_mfc_str& text) {
    // Text is converted on the way in, but operator>> gives the bytes back unconverted; the reader
    // has to call from_wire, as ReceiveData does.
    const std::string wire = text_cp::to_wire(text.str());
    append(wire.data(), static_cast<int64_t>(wire.size()));
    return *this;
}

qvSocketMessage& qvSocketMessage::operator<<(const char* text) {
    if (text) *this << qv_mfc_str(text);
    return *this;
}

qvSocketMessage& qvSocketMessage::operator<<(double value) {
    // Holds the longest finite double: a sign, 309 digits, the point and 14 decimals make 325
    // characters.
    char digits[512];
    const int len = std::snprintf(digits, sizeof digits, "%.14lf", value);
    append(digits, std::min<int64_t>(len, static_cast<int64_t>(sizeof digits) - 1));
    return *this;
}

qvSocketMessage& qvSocketMessage::operator<<(long value) {
    const std::string digits = std::to_string(value);
    append(digits.data(), static_cast<int64_t>(digits.size()));
    return *this;
}

qvSocketMessage& qvSocketMessage::operator>>(char& c) {
    if (offset_ < capacity_) c = buffer_[static_cast<size_t>(offset_++)];
    return *this;
}

std::string qvSocketMessage::read_text() {
    // The end comes from the length, not from the write position, so a new frame filled with <<
    // reads as empty until WriteLength has run. The loop stops at a NUL without stepping over it,
    // and a second read there gives an empty text.
    const int64_t end = std::min<int64_t>(header_size + ReadLength(false), static_cast<int64_t>(buffer_.size()));
    std::string out;
    while (offset_ < end && buffer_[static_cast<size_t>(offset_)] != '\0')
        out += buffer_[static_cast<size_t>(offset_++)];
    return out;
}

qvSocketMessage& qvSocketMessage::operator>>(qv_mfc_str& text) {
    text = qv_mfc_str(read_text());
    return *this;
}

qvSocketMessage& qvSocketMessage::operator>>(long& value) {
    // Consumes the text up to the NUL or the payload's end, not just one number: as the writers
    // put no separator, 12 and 34 written in turn read back as 1234.
    value = std::strtol(read_text().c_str(), nullptr, 10);
    return *this;
}

qvSocketMessage& qvSocketMessage::operator>>(double& value) {
    value = std::strtod(read_text().c_str(), nullptr);
    return *this;
}

qv_mfc_str qvSocketMessage::Dump(int, bool whole) const {
    std::string out;
    for (int64_t i = whole ? 0 : header_size; i < offset_ && i < static_cast<int64_t>(buffer_.size()); ++i) {
        if (buffer_[static_cast<size_t>(i)] == '\0') break;
        out += buffer_[static_cast<size_t>(i)];
    }
    return qv_mfc_str(out);
}

qv_mfc_str qvSocketMessage::dump_metrics() const {
    char line[160];
    std::snprintf(line, sizeof line, "size=%ld offset=%ld userDataLength=%d uid=%d rumpel=%s",
                  static_cast<long>(capacity_), static_cast<long>(offset_), static_cast<int>(payload_length_), uid,
                  marker_ ? "yes" : "no");
    return qv_mfc_str(line);
}

void qvSocketMessage::replace_payload(const char* bytes, int64_t n) {
    // The append moves offset_ to the new end, from which WriteLength derives the header. The
    // cached length is set as well, so that an unforced read agrees with it.
    offset_ = header_size;
    append(bytes, n);
    WriteLength();
    payload_length_ = n;
}

void qvSocketMessage::encrypt(qvCrypter* crypter) {
    if (!crypter || buffer_.empty() || offset_ <= header_size) return;
    // Measured by the offset, because the header may not be written yet, and cut at the first NUL.
    const std::string plain(buffer_.data() + header_size,
                            strnlen(buffer_.data() + header_size, static_cast<size_t>(offset_ - header_size)));
    int length = 0;
    std::unique_ptr<char[]> cipher(crypter->Encrypt(length, plain.c_str(), nullptr, 0, 16));
    if (!cipher || length <= 0) return;
    replace_payload(cipher.get(), length);
}

void qvSocketMessage::decrypt(qvCrypter* crypter) {
    if (!crypter || buffer_.empty() || offset_ <= header_size) return;
    // The header may announce more bytes than the buffer has received, so the smaller count is
    // used.
    const int64_t length = std::min<int64_t>(ReadLength(true), offset_ - header_size);
    std::unique_ptr<char[]> plain(
        crypter->Decrypt(static_cast<int>(length), buffer_.data() + header_size, nullptr, 0, 16));
    if (!plain) return;
    const int64_t n = static_cast<int64_t>(std::strlen(plain.get()));
    replace_payload(plain.get(), n);
    // The plain text can be shorter than the cipher text it overwrites; the NUL parts it from the
    // leftover bytes.
    if (fits(1)) buffer_[static_cast<size_t>(offset_)] = '\0';
}
