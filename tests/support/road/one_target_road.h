#pragma once
// A test of the whole road with one MetaTrader 5 source (account 5550001 at "Sim Broker Ltd") copying to one IB
// target (client id 7) at a simulated TWS that knows only that target's account; the data folder is made before
// each test.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LibIBKR/simtws/sim_tws.h"
#include "tests/support/road/road_folder.h"

namespace vlx_test {

class one_target_road : public ::testing::Test {
protected:
    one_target_road(std::string account, double route_factor)
        : tws{login(account)}, account_(std::move(account)), route_factor_(route_factor) {}

    simtws::SimTws tws;
    std::unique_ptr<road_folder> f;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(tws.start(error)) << error;
        f = std::make_unique<road_folder>(road_setup{.tws_port = tws.port(),
                                                     .who = {.mtv = 5, .account = "5550001", .company = "Sim Broker Ltd"},
                                                     .targets = {{.id = 1, .account = account_, .client_id = 7}},
                                                     .route_factor = route_factor_});
        ASSERT_TRUE(f->ok()) << f->error();
    }

private:
    static simtws::SimConfig login(const std::string& account) {
        simtws::SimConfig cfg;
        cfg.accounts = {account};
        return cfg;
    }
    std::string account_;
    double route_factor_;
};

}  // namespace vlx_test
