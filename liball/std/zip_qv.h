#pragma once
// Zip archives of a file or a folder tree (log archives, support extracts), and the attachment list that copies
// files into one folder and zips it.
#include "liball/std/gtstring.h"
#include "liball/std/qv_protected_ptr_vec.h"

class qv_zip {
public:
    // Packs the folder tree; answers the zip path or "#ERROR:no folder for zip", "ERROR:CreateZip",
    // "#ERROR:ZipAddNoFile". An empty filter takes every file, else only files with exactly that extension.
    static gtstring<char> zip_folder(const gtstring<char>& folder, const gtstring<char>& filter,
                                     const gtstring<char>& zip_name);
    // Packs one file into "<path>.zip"; answers the zip path, "ERROR:no file" or "ERROR:CreateZip".
    static gtstring<char> zip_file(const gtstring<char>& path);
    // No compression is applied to texts.
    static gtstring<char> zip_string(const gtstring<char>& text, int level) { return text; }
    static gtstring<char> unzip_string(const gtstring<char>& text) { return text; }
};

class qv_attachment {
public:
    explicit qv_attachment(const gtstring<char>& path);
    virtual ~qv_attachment() = default;
    gtstring<char> path;
    gtstring<char> file_part;
    bool is_folder = false;
};

class qv_attachment_list : public qv_protected_ptr_vec<qv_attachment> {
public:
    qv_attachment_list(const gtstring<char>& folder, bool flag);
    ~qv_attachment_list() override;
    void cleanup() override;

    // Appends one attachment per non-empty piece between ',' and ';'.
    qv_attachment_list& operator<<(const gtstring<char>& text);
    // Copies the attachments into the folder and zips it; true only when the list is empty.
    bool zip();
    gtstring<char> folder;
    gtstring<char> result;
    bool flag;
};

bool qv_tip_folder(const gtstring<char>&, const gtstring<char>&);

// Command lines of an external archiver; this platform starts no such program.
class qv_7zip {
public:
    static gtstring<char> __7z_exe_path;
    static gtstring<char> get_7z_exe_path() { return __7z_exe_path; }
    static void set_7z_exe_path(const gtstring<char>& folder) { __7z_exe_path = folder; }
    static gtstring<char> get_exe_cmd();
    static bool is_archive_file(const gtstring<char>& name);
    static bool zip_folder(const gtstring<char>& folder, const gtstring<char>& archive, uint32_t flags, bool wait);
    static bool unzip_folder(const gtstring<char>& archive, const gtstring<char>& output, uint32_t flags, bool wait);
};
