#pragma once
// config_json: the JSON document of configuration files. It is always saved indented, and it reads colour
// settings ("110, 0, 1": red, green, blue) into packed colours (red in the low byte), cached by path.
#include <memory>

#include "liball/std/json_qv.h"
#include "liball/std/qv_type_to_type.h"

class config_json : public json_qv::doc {
public:
    static constexpr unsigned int no_colour = 0xFFFFFFFFu;

    explicit config_json(std::shared_ptr<qv_log> logger = {});
    ~config_json() override;

    // The document's save, always indented whatever `pretty` says.
    bool save_file(const text& path, const text& key, bool pretty) override;

    // The packed colour of the colour text at the path, or no_colour. The second argument has no effect.
    // Once read, a colour is served from the cache even when the document changes.
    unsigned int GetColor(const text& path, int unused = 0);
    // Caches the colour and writes it as "r,g,b" at the path.
    void SetColor(const text& path, unsigned int colour);

    // 64-bit FNV-1a of the path's bytes: the cache key.
    static unsigned long path_hash(const text& path);

protected:
    qv_type_to_type<unsigned long, unsigned int> colours_;
};
