#pragma once
// The per-contract options that travel as JSON in the custom field of the contract: shares per source lot, a
// linear price transformation, time in force, four order flags and the automatic roll of futures.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "liball/std/gtstring.h"
#include "liball/std/qv_mutex.h"
#include "src/contracts/qv_ib_contract.h"
#include "src/ibutcontract/contract_config.h"

class contract_features : public qv_mutex {
public:
    using text = gtstring<char>;

    // Stands for a missing "spl" member.
    static constexpr double spl_missing = -987654;
    // The document written when no valid one was parsed.
    static const char* const default_features;

    contract_features(std::shared_ptr<qv_ib_contract> native, std::shared_ptr<contract_config> config);
    ~contract_features() override;
    contract_features(const contract_features&) = delete;
    contract_features& operator=(const contract_features&) = delete;

    // Reads the features from the custom field text; false when nothing was read. The older "spl|po|pm" form is
    // read and converted in the contract store at once; a text that is neither is kept and reported.
    virtual bool ParseFeatures(const text& custom_field);
    // The features as compact JSON, keeping members the fields do not cover; empty when none can be formed.
    virtual text SaveFeatures();

    int32_t uidc() const;
    double ApplyPriceTransformation(double price) const { return price * pm + po; }
    text tif() const;

    double spl = -1;  // order size per source lot; negative: a fixed size of -spl
    std::atomic<bool> spl_set{false};
    double pm = 1.0;
    double po = 0.0;
    text tif_value = "GTC";
    bool rth = false;
    bool etonly = false;
    bool hidden = false;
    bool aon = false;
    int32_t atrdays = 5;  // roll a future this many days before expiry; 0 or less: never
    std::shared_ptr<contract_config> config;

protected:
    struct document;
    std::unique_ptr<document> features_doc;

public:
    // The contract whose custom field holds the features. It can be swapped while the record lives (a futures
    // roll), so it is read and replaced under its own lock.
    std::shared_ptr<qv_ib_contract> native_contract() const;

protected:
    void set_native(std::shared_ptr<qv_ib_contract> contract);

private:
    bool parse_legacy(const std::string& text);

    mutable std::mutex native_mtx;
    std::shared_ptr<qv_ib_contract> native;
};

class zorb_contract_map;

namespace contract_db_importer {
// The contract map's share of importing a legacy contract database: nothing is imported into the map; 0.
int32_t zorb_import_contract_db(const gtstring<char>& path, const std::shared_ptr<zorb_contract_map>& map);
}  // namespace contract_db_importer
