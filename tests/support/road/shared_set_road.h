#pragma once
// The main road with two IB targets behind one simulated TWS: the road's mapping table "to IB" is used by the two
// connectors from the source, and a second table "Received" is marked as delivered by a sending copier. Made before
// each test, for the mapping screen's HTTP and browser tests.
#include <gtest/gtest.h>

#include <memory>

#include "LibIBKR/simtws/sim_tws.h"
#include "src/mapping/mapping_db.h"
#include "tests/support/road/road_folder.h"

namespace vlx_test {

class shared_set_road : public ::testing::Test {
protected:
    simtws::SimTws tws{two_accounts()};
    std::unique_ptr<road_folder> f;
    int64_t hub_set = 0;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(tws.start(error)) << error;
        f = std::make_unique<road_folder>(road_setup{.tws_port = tws.port(),
                                                     .who = {.mtv = 5, .account = "5550001", .company = "Sim Broker Ltd"},
                                                     .targets = {{.id = 1, .account = "DU1111111", .client_id = 7},
                                                                 {.id = 2, .account = "DU2222222", .client_id = 8}}});
        ASSERT_TRUE(f->ok()) << f->error();
        mapping::mapping_db& store = mapping::db();
        ASSERT_TRUE(store.open((f->path() / "data/mappings.db").string())) << store.last_error();
        hub_set = store.set_create("Received", "", mapping::symbol_to_contract);
        const bool marked = store.set_mark_hub(hub_set, "sender-1", "Their table");
        store.close();
        ASSERT_TRUE(marked);
    }

private:
    static simtws::SimConfig two_accounts() {
        simtws::SimConfig c;
        c.accounts = {"DU1111111", "DU2222222"};
        return c;
    }
};

}  // namespace vlx_test
