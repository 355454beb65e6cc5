#include <gtest/gtest.h>

#include "config/IniDocument.h"

TEST(IniDocumentTest, Placeholder) {
    IniDocument obj_Doc;
    EXPECT_FALSE(LookupValue(obj_Doc, "x"));
}
