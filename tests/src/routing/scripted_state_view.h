#pragma once
// A state view whose order book the test writes by hand: rows by order key, filled nets by position, ticket and
// source, the live protective rows by source and contract, and the working orders of positions. Every query is
// answered from these tables only.
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "src/routing/planner/state_view.h"

namespace routing::testing {

struct scripted_row {
    scripted_row(bool live = true, double lmt = 0, double aux = 0, int qty = 0, std::string algo = {}, int filled = 0)
        : live(live), lmt(lmt), aux(aux), qty(qty), algo(std::move(algo)), filled(filled) {}
    bool live;
    double lmt;
    double aux;
    int qty;
    std::string algo;
    int filled;
};

class scripted_state_view : public state_view {
public:
    scripted_state_view& row(int target, uint64_t ticket, order_role role, scripted_row r) {
        rows_[{target, ticket, static_cast<int>(role)}] = r;
        if (r.live && (role == order_role::stop_loss || role == order_role::take_profit))
            brackets_.push_back({target, bracket_source, bracket_conid, ticket});
        return *this;
    }
    // The contract the entry of a position was booked in; without one it is not known (0).
    scripted_state_view& entry_conid(int target, uint64_t position_id, int64_t conid) {
        entry_conids_[{target, position_id}] = conid;
        return *this;
    }
    scripted_state_view& filled(int target, uint64_t position_id, int net) {
        by_position_[{target, position_id}] = net;
        return *this;
    }
    scripted_state_view& filled_ticket(int target, uint64_t ticket, int net) {
        by_ticket_[{target, ticket}] = net;
        return *this;
    }
    scripted_state_view& filled_source(int target, int64_t source, int64_t conid, int net) {
        by_source_[{target, source, conid}] = net;
        return *this;
    }
    // One source position's net within the source's net on the contract (filled_source is set apart).
    scripted_state_view& filled_position(int target, int64_t source, int64_t conid, uint64_t position_id, int net) {
        by_source_position_[{target, source, conid, position_id}] = net;
        return *this;
    }
    // A working order of the position under its own ticket (a partial close or an add) with `rest` left to fill.
    scripted_state_view& working(int target, uint64_t position_id, uint64_t ticket, bool sells, int rest) {
        working_.push_back({target, position_id, ticket, sells, rest});
        return *this;
    }
    // Live protective rows are listed by live_bracket_tickets under the source and contract set here when the row
    // is added.
    int64_t bracket_source = 0;
    int64_t bracket_conid = 0;

    bool is_live(const order_key& k) const override {
        const scripted_row* r = find(k);
        return r && r->live;
    }
    bool exists(const order_key& k) const override { return find(k) != nullptr; }
    void live_bracket_tickets(int target, int64_t conid, std::vector<uint64_t>& out) const override {
        out.clear();
        for (const auto& b : brackets_)
            if (b.target == target && b.conid == conid) add(out, b.ticket);
    }
    int net_filled(int target, uint64_t position_id) const override {
        return lookup(by_position_, std::pair<int, uint64_t>{target, position_id});
    }
    bool order_snapshot(const order_key& k, double& lmt, double& aux, int& qty) const override {
        lmt = aux = 0;
        qty = 0;
        const scripted_row* r = find(k);
        if (!r) return false;
        lmt = r->lmt;
        aux = r->aux;
        qty = r->qty;
        return true;
    }
    std::string sent_algo(const order_key& k) const override {
        const scripted_row* r = find(k);
        return r ? r->algo : std::string();
    }
    int filled_of(const order_key& k) const override {
        const scripted_row* r = find(k);
        return r ? r->filled : 0;
    }
    int net_filled_by_source(int target, int64_t source, int64_t conid) const override {
        return lookup(by_source_, std::tuple<int, int64_t, int64_t>{target, source, conid});
    }
    // The nets given with filled_position, ascending by position.
    void nets_by_position_of_source(int target, int64_t source, int64_t conid,
                                    std::vector<std::pair<uint64_t, int>>& out) const override {
        out.clear();
        for (const auto& [k, net] : by_source_position_)
            if (std::get<0>(k) == target && std::get<1>(k) == source && std::get<2>(k) == conid)
                out.emplace_back(std::get<3>(k), net);
    }
    void live_bracket_tickets_of_source(int target, int64_t source, int64_t conid,
                                        std::vector<uint64_t>& out) const override {
        out.clear();
        for (const auto& b : brackets_)
            if (b.target == target && b.source == source && b.conid == conid) add(out, b.ticket);
    }
    int net_filled_by_ticket(int target, uint64_t ticket) const override {
        return lookup(by_ticket_, std::pair<int, uint64_t>{target, ticket});
    }
    int working_of_position(int target, uint64_t position_id, bool sells, uint64_t except_ticket) const override {
        int sum = 0;
        for (const auto& w : working_)
            if (w.target == target && w.position_id == position_id && w.sells == sells && w.ticket != except_ticket)
                sum += w.rest;
        return sum;
    }
    // As the base class reads them, each with the contract given with entry_conid.
    void entry_copies(int target, const std::vector<uint64_t>& tickets, std::vector<entry_copy>& out) const override {
        state_view::entry_copies(target, tickets, out);
        for (size_t i = 0; i < tickets.size(); ++i) {
            const auto it = entry_conids_.find({target, tickets[i]});
            if (out[i].booked && it != entry_conids_.end()) out[i].conid = it->second;
        }
    }

private:
    struct bracket {
        int target;
        int64_t source;
        int64_t conid;
        uint64_t ticket;
    };
    struct working_order {
        int target;
        uint64_t position_id;
        uint64_t ticket;
        bool sells;
        int rest;
    };
    const scripted_row* find(const order_key& k) const {
        auto it = rows_.find({k.target, k.id.ticket, static_cast<int>(k.id.role)});
        return it == rows_.end() ? nullptr : &it->second;
    }
    template <typename K>
    static int lookup(const std::map<K, int>& m, const K& k) {
        auto it = m.find(k);
        return it == m.end() ? 0 : it->second;
    }
    static void add(std::vector<uint64_t>& out, uint64_t t) {
        for (uint64_t x : out)
            if (x == t) return;
        out.push_back(t);
    }

    std::map<std::tuple<int, uint64_t, int>, scripted_row> rows_;
    std::map<std::pair<int, uint64_t>, int64_t> entry_conids_;
    std::map<std::pair<int, uint64_t>, int> by_position_;
    std::map<std::pair<int, uint64_t>, int> by_ticket_;
    std::map<std::tuple<int, int64_t, int64_t>, int> by_source_;
    std::map<std::tuple<int, int64_t, int64_t, uint64_t>, int> by_source_position_;
    std::vector<bracket> brackets_;
    std::vector<working_order> working_;
};

}  // namespace routing::testing
