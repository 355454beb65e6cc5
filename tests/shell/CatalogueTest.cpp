/*
 * Checks that GetWord returns the key itself without a catalogue.
 */
#include <gtest/gtest.h>

#include "shell/Catalogue.h"

TEST(CatalogueTest, NoCatalogueGivesKey) {
    EXPECT_EQ(GetWord("Start"), "Start");
}
