// Tests whose only broker is one of their own: a mosquitto, or a stand-in on loopback that
// answers as the test tells it. The settings name it alone while the test runs; the session is
// reset after it.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/net/netplay_state.h"
#include "tests/net/net_support.h"
#include "tests/support/mosquitto.h"

class OnOwnMosquitto : public ::testing::Test {
protected:
    mosquitto_server broker;
    std::unique_ptr<broker_settings> settings;
    void SetUp() override {
        ASSERT_GT(broker.start(), 0) << broker.why;
        settings = std::make_unique<broker_settings>(broker.port);
    }
    void TearDown() override { netplay_reset_session(); }
};

class OnOwnStandIn : public ::testing::Test {
protected:
    fake_broker b;
    std::unique_ptr<broker_settings> settings;
    // The stand-in started with its reply to a CONNECT, as the settings' only broker.
    void stand_in(const std::string& reply) {
        ASSERT_TRUE(b.start("127.0.0.1", 0, reply));
        settings = std::make_unique<broker_settings>(b.port);
    }
    void TearDown() override { netplay_reset_session(); }
};
