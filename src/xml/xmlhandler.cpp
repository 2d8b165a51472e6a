// The handler's document: construction, loading, saving and dropping it.
#include <cerrno>
#include <cstring>

#include "liball/std/file_qv.h"
#include "src/xml/Writer.h"
#include "src/xml/text_helpers.h"
#include "src/xml/xmlhandler.h"

using xml_text::Format;

qv_xml_handler::qv_xml_handler()
    : xml::Parser(false),
      qv_mutex(gtstring<char>("qv_xml_handler")),
      m_pDocument(nullptr),
      m_nDefaultBufferSize(DEFAULT_BUFFER_SIZE),
      m_bChanged(false),
      m_bFileEncrypted(false) {}

// A failed load is not reported here; the caller can see it from GetRoot giving null. Because the
// default constructor has already finished, the destructor still runs if Load throws.
qv_xml_handler::qv_xml_handler(const xml_string& file, const char* key) : qv_xml_handler() {
    m_strFile = file;
    if (!file.empty()) {
        xml_string ignored;
        Load(file, ignored, key);
    }
}

qv_xml_handler::~qv_xml_handler() {
    ClearDoc();
    std::fill(m_strFileKey.begin(), m_strFileKey.end(), '\0');
}

// Ends the life of the whole tree, so element pointers taken from it must not be used afterwards.
// File name, key and encryption flag stay, since CleanUp and a later save rely on them.
void qv_xml_handler::ClearDoc() {
    delete m_pDocument;
    m_pDocument = nullptr;
    m_strXml = xml_string();
}

bool qv_xml_handler::CreateDoc(const xml_string& name) {
    qv_lock hold(*this);
    // An open document is left alone, and the call then returns true whatever the name. With none
    // open, an empty name gives false.
    if (!m_pDocument && !name.empty()) {
        m_pDocument = new xml::Document(name.c_str(), xml::Document::DEFAULT_BUFFER_SIZE);
        m_strXml = xml_string();
        m_bFileEncrypted = false;
    }
    return m_pDocument != nullptr;
}

qv_xml_handler::Element* qv_xml_handler::GetRoot() {
    if (!m_pDocument) return nullptr;
    // The library answers a missing root with a null object; it is turned into a null pointer
    // here, so callers need a single test.
    Element& root = m_pDocument->GetRoot("");
    return root.IsNull() ? nullptr : &root;
}

void qv_xml_handler::SetChanged(bool changed) {
    qv_lock hold(*this);
    m_bChanged = changed;
}

// Keeps only bytes below 0x80: "café" in UTF-8 loses both bytes of its last letter and becomes
// "caf". Such characters survive only in an escaped form, such as the "#233;" that String2XML
// writes for byte 233.
xml_string qv_xml_handler::validate_xml_string(const xml_string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text.str())
        if ((static_cast<unsigned char>(c) & 0x80) == 0) out += c;
    return xml_string(std::move(out));
}

void qv_xml_handler::TakeFileName(const xml_string& file) {
    // An empty name keeps the last one, which lets a save without a name go back to the file that
    // was loaded.
    if (!file.empty()) m_strFile = xml_string(xml_text::Trim(file.str(), " \t\r\n"));
}

int qv_xml_handler::LoadFile(const xml_string& file, xml_string& error, const char* key) {
    qv_lock hold(*this);
    // Dropped before reading, so a failed load leaves no document rather than the previous one.
    ClearDoc();
    TakeFileName(file);
    const char* name = m_strFile.c_str();
    int result;
    gtstring<char> content;
    // Reset so that an old error is not reported for this read; if the read fails without setting
    // errno, EIO stands in.
    errno = 0;
    int64_t n = qv_file::read(m_strFile, content, gtstring<char>(), key != nullptr);
    if (n < 0) {
        int code = errno ? errno : EIO;
        error = key ? xml_string(Format("error loading file <%s>: %s", name, std::strerror(code)))
                    : xml_string(Format("failed to open file <%s> : %s", name, std::strerror(code)));
        result = LOAD_UNREADABLE;
    } else if (key && n == 0) {
        // An empty encrypted file stops here, before decryption, while an empty plain file goes on
        // to the parser.
        error = xml_string(Format("warning empty file loaded <%s>", name));
        result = LOAD_UNREADABLE;
    } else {
        // A plain file is text: it ends at its first zero byte.
        xml_string text = key ? xml_string(content.str()) : xml_string(xml_text::UpToZero(content.str()));
        xml_string parseError;
        // LoadFromString takes the lock that this method already holds, so the mutex has to let
        // the same thread lock it again.
        result = LoadFromString(text, parseError, key);
        if (result < 0)
            error = xml_string(Format(key ? "error parsing binary file <%s> : %s" : "error parsing text file <%s> : %s",
                                      name, parseError.c_str()));
    }
    m_bChanged = false;
    return result;
}

int qv_xml_handler::Load(const xml_string& file, xml_string& error, const char* key) {
    return LoadFile(file, error, key);
}

bool qv_xml_handler::load2(const xml_string& file, const char* key) {
    xml_string dropped;
    return LoadFile(file, dropped, key) == LOAD_OK;
}

int qv_xml_handler::LoadFromString(const xml_string& content, xml_string& error, const char* key) {
    qv_lock hold(*this);
    ClearDoc();
    if (key) {
        xml_string plain;
        Decrypt(-1, plain, content, key, CIPHER_MODE, CIPHER_BLOCK);
        m_strXml = plain;
    } else {
        m_strXml = content;
    }
    m_strXml = validate_xml_string(m_strXml);
    // Remembered so that CleanUp never writes an encrypted document back in plain text.
    m_bFileEncrypted = key != nullptr;
    // Set before parsing, so flag and key describe this content even when a syntax error follows.
    m_strFileKey = key ? key : "";
    // Parse takes the length as an int; a longer text is refused before the cast could cut it.
    if (m_strXml.size() > static_cast<size_t>(INT32_MAX)) {
        error = xml_string(Format("memerror on parsing file <%s>", m_strFile.c_str()));
        return LOAD_NO_DOCUMENT;
    }
    try {
        // If this throws, m_pDocument keeps the null that ClearDoc gave it, so no half-built tree
        // is left behind.
        m_pDocument = Parse(m_strXml.c_str(), static_cast<int>(m_strXml.size()), nullptr);
    } catch (const xml::ParsingException& e) {
        error = key ? xml_string(Format("syntax error in file at line(%i), column(%i)", e.GetLine(), e.GetColumn()))
                    : xml_string(Format("syntax error in file <%s> at line(%i), column(%i)", m_strFile.c_str(),
                                        e.GetLine(), e.GetColumn()));
        return LOAD_SYNTAX_ERROR;
    }
    if (!m_pDocument) {
        error = xml_string(Format("memerror on parsing file <%s>", m_strFile.c_str()));
        return LOAD_NO_DOCUMENT;
    }
    return LOAD_OK;
}

bool qv_xml_handler::SaveFile(const xml_string& file, xml_string& error, const char* key) {
    qv_lock hold(*this);
    // Saving under another name also changes the name that later saves use.
    TakeFileName(file);
    bool ok = false;
    const char* name = m_strFile.c_str();
    try {
        // Without a document nothing is written: the result is false and the error text stays as
        // the caller passed it.
        if (m_pDocument) {
            // 0 leaves the document's own buffer size in force.
            if (m_nDefaultBufferSize != 0) m_pDocument->SetBufferSize(static_cast<int>(m_nDefaultBufferSize));
            std::string text;
            m_pDocument->GenerateXML(text);
            m_strXml = xml_string(xml_text::UpToZero(text));
            if (!key) {
                // Written to a temporary file and renamed over the old one: a failure leaves it intact.
                ok = qv_file::write(m_strFile, m_strXml) == 0;
                if (!ok) error = xml_string(Format("couldn't save xml file <%s>", name));
            } else {
                int length = 0;
                xml_string cipher = Encrypt(length, m_strXml, key, CIPHER_MODE, CIPHER_BLOCK);
                if (length <= 0 || cipher.size() != static_cast<size_t>(length)) {
                    // No usable key: nothing is written and the file keeps what it held.
                    error = xml_string(Format("error saving file <%s>: %s", name, "no cipher text for this key"));
                } else {
                    // Cipher text holds zero bytes: written whole, atomically.
                    ok = qv_file::replace(m_strFile.str(), cipher.str());
                    if (!ok) error = xml_string(Format("error saving file <%s>: %s", name, std::strerror(errno)));
                }
                if (ok) {
                    m_bFileEncrypted = true;
                    // Kept for CleanUp, which saves once more with this key.
                    m_strFileKey = key;
                }
            }
            // Only a successful plain save clears the flag; after a failed one, CleanUp still
            // encrypts if it did before.
            if (ok && !key) m_bFileEncrypted = false;
        }
    } catch (const std::exception&) {
        ok = false;
    }
    m_bChanged = false;
    return ok;
}

bool qv_xml_handler::Save(const xml_string& file, xml_string& error, const char* key) {
    return SaveFile(file, error, key);
}

// For callers that need only success or failure: the error text is discarded.
bool qv_xml_handler::save2(const xml_string& file, const char* key) {
    xml_string dropped;
    return SaveFile(file, dropped, key);
}

bool qv_xml_handler::CleanUp(const xml_string& file, xml_string& error) {
    bool result = true;
    // The name "#" means closing without saving.
    if (file.str() != "#") {
        // A copy, because SaveFile assigns m_strFileKey while it is still using the key passed to
        // it.
        const std::string fileKey = m_strFileKey;
        const char* key = m_bFileEncrypted ? fileKey.c_str() : nullptr;
        // With no name given and none remembered, there is nowhere to write; the save is skipped
        // and the result stays true.
        if (!file.empty() || !m_strFile.empty()) result = Save(file, error, key);
    }
    // Runs whether or not the save worked, so after a false result the tree is gone and cannot be
    // saved again.
    ClearDoc();
    return result;
}
