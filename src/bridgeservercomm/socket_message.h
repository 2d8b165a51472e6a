#pragma once
// A length-prefixed frame for raw socket byte streams: ten header bytes holding the payload length in decimal ASCII
// (digits from byte 0, the rest NUL), then exactly that many payload bytes. A reader takes the header's characters
// up to the first NUL and reads them as a decimal number (a header that is no number reads as 0); a length above
// max_payload is taken as max_payload, so a hostile header cannot make the buffer grow beyond it.
//
// The writers append without separators: a character, a text without terminator, a double as "%.14lf", a long as
// its decimal text. Nothing in the copier exchanges these frames today; the bridge speaks WebSocket.
#include <cstdint>
#include <string>
#include <vector>

#include "liball/std/qv_mfc_str.h"
#include "liball/std/qv_uid.h"

class qvCrypter;

class qvSocketMessage : public qv_uid::uid_<int> {
public:
    static constexpr int header_size = 10;
    static constexpr int64_t max_payload = 16 * 1024 * 1024;

    // A payload area of size rounded down to a multiple of 64 plus 54 bytes, filled with fill; offset 10.
    qvSocketMessage(int64_t size, char fill, const char* marker);
    // A zeroed payload area of 566 bytes with the text written into it.
    explicit qvSocketMessage(const qv_mfc_str& text);
    ~qvSocketMessage() override = default;
    // Copies the other's bytes up to its offset, its offset and its marker; forgets length and connection.
    qvSocketMessage& operator=(const qvSocketMessage& other);
    qvSocketMessage(const qvSocketMessage&) = delete;

    void Reset(int64_t size, char fill, bool receive);
    // Copies n bytes (header included) to the start of a cleared buffer; offset 10; answers the capacity.
    virtual int64_t Load(const char* bytes, int64_t n);
    void AddSize(int64_t n);
    void ResetOffset(bool receive) { offset_ = receive ? 0 : header_size; }
    void TerminateReceive() { offset_ = header_size; }
    int GetOffsetSize() const { return header_size; }

    // Writes offset - 10 into the header and answers it; 0 and nothing written without a payload.
    int64_t WriteLength();
    void TerminateSend() { WriteLength(); }
    // The payload length read before, or (force, or none read yet) read from the header now.
    int64_t ReadLength(bool force);
    // Appends one received byte; -1 while the frame is incomplete, else the payload length.
    int64_t PutReadByte(char byte);

    virtual qvSocketMessage& operator<<(char c);
    virtual qvSocketMessage& operator<<(const qv_mfc_str& text);
    virtual qvSocketMessage& operator<<(const char* text);
    virtual qvSocketMessage& operator<<(double value);
    virtual qvSocketMessage& operator<<(long value);
    virtual qvSocketMessage& operator>>(char& c);
    virtual qvSocketMessage& operator>>(long& value);
    virtual qvSocketMessage& operator>>(double& value);
    // The bytes from the offset up to the first NUL or the end of the payload.
    virtual qvSocketMessage& operator>>(qv_mfc_str& text);

    virtual int64_t GetLength() const { return offset_; }
    virtual int64_t GetAllocLength() const { return capacity_ + header_size; }
    virtual int64_t GetSize() const { return capacity_; }

    // The bytes from byte 0 (whole) or byte 10 up to the offset or the first NUL.
    qv_mfc_str Dump(int, bool whole) const;
    qv_mfc_str dump_metrics() const;

    // The payload, taken as a NUL-terminated text, replaced by its cipher text (encrypt) or plain text (decrypt)
    // under the crypter's current key; nothing changes without crypter, buffer or payload, or when the cipher
    // answers nothing.
    void encrypt(qvCrypter* crypter);
    void decrypt(qvCrypter* crypter);

    int64_t connection = 0;

private:
    bool fits(int64_t n) const { return offset_ + n <= static_cast<int64_t>(buffer_.size()); }
    void grow_for(int64_t n);
    void append(const char* bytes, int64_t n);
    void replace_payload(const char* bytes, int64_t n);
    std::string read_text();

    std::vector<char> buffer_;
    int64_t capacity_ = 0;
    int64_t offset_ = header_size;
    const char* marker_ = nullptr;
    int64_t payload_length_ = -1;
};
