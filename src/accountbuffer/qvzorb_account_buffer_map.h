#pragma once
// The accounts of the master IB login, keyed by account id, with the login's equity stop (target id 0).
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "liball/std/qv_mfc_str.h"
#include "liball/std/qv_string_to_shared_pointer.h"
#include "src/accountbuffer/acc_protection_facade.h"
#include "src/accountbuffer/acc_protection_setup.h"
#include "src/accountbuffer/qvzorb_account_buffer.h"

class zorbb_acc_protection;

class qvzorb_account_buffer_map : public qv_string_to_shared_pointer<qvzorb_account_buffer> {
public:
    qvzorb_account_buffer_map(std::shared_ptr<acc_protection_facade> facade, acc_protection_setup setup,
                              const qv_mfc_str& text, int money_key);
    ~qvzorb_account_buffer_map() override;

    virtual void reset(const qv_mfc_str& text, int money_key);

    bool initial_account_information(const gtstring<char>& accounts, const gtstring<char>& master, int fa, int demo);
    bool update_account_value(int key, double value, const gtstring<char>& account, const gtstring<char>& currency,
                              bool flag);
    void account_update_finished(double, double, double, double, const gtstring<char>&, const gtstring<char>&,
                                 const gtstring<char>& currency, const gtstring<char>& text);

    double SumMoney(bool with_init, const qv_mfc_str& account) const;
    double SumInitMoney(const qv_mfc_str& account) const;
    double margin(bool flag, const qv_mfc_str& account) const;
    double margin_level_percent() const;
    double profit_percentage() const;

    std::shared_ptr<zorbb_acc_protection> acc_protection() const { return protection_; }
    bool acc_protection_triggered() const;
    bool check_account_protection();
    bool evaluate_protection();

    qv_mfc_str get_title() const;
    std::shared_ptr<qvzorb_account_buffer> get(const qv_mfc_str& account) const;
    int get_account_list(std::vector<qv_mfc_str>& out) const;
    int get_account_vec(std::vector<std::shared_ptr<qvzorb_account_buffer>>& out) const;
    int id_available_money() const { return qvzorb_account_buffer::__id_available_money; }
    // The broker's tag of the money key; "#" for a key without one.
    qv_mfc_str id_available_money_str() const;
    bool LoadAccountProtectionDB(const qv_mfc_str& master);

    qv_mfc_str master_account() const;
    qv_mfc_str base_currency() const;

    // Set by the owner of the contract map: empties its position and currency books when the master account
    // changes, since they belonged to the previous login.
    std::function<void()> books_reset;

    int fa = 0;
    int account_count = 1;
    bool account_changed = false;
    bool demo = false;
    // When the protection was last checked, on core::steady_ms()'s clock (it paces the checks; never shown).
    int64_t last_check_ms = 0;

private:
    // One account's figure, or the sum over all accounts for an empty id; 0 for an unknown account.
    template <typename Figure>
    double total(const qv_mfc_str& account, Figure figure) const {
        qv_lock hold(*this);
        if (!account.empty()) {
            auto found = items.find(account);
            return found == items.end() || !found->second ? 0 : figure(*found->second);
        }
        double sum = 0;
        for (const auto& [id, buffer] : items)
            if (buffer) sum += figure(*buffer);
        return sum;
    }

    qv_mfc_str base_currency_;
    qv_mfc_str account_list_;
    qv_mfc_str master_account_;
    qv_mfc_str finish_text_;
    std::shared_ptr<zorbb_acc_protection> protection_;
    std::weak_ptr<acc_protection_facade> facade_;
    acc_protection_setup setup_;
};
