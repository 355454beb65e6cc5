// The control service's schema as the generated code registers it: message names, fields,
// JSON names and the twelve methods in order.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "rpc/Lrpc.h"

namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;

// Looks up the Lrpc schema by name in protobuf's generated descriptor pool, which holds the
// descriptors of the generated code linked into the program, and compares it with tables written
// out here. No server or channel is involved. The first test walks one FieldCase per field, the
// second checks the properties of the whole file, and the third compares the service's methods by
// position. A change to the schema therefore needs the matching row, and often a count, changed
// here too.
struct FieldCase {
    const char* str_Message;
    const char* str_Field;
    int i_Number;
    FieldDescriptor::Type i_Type;
    bool bl_Repeated;
    const char* str_Json;
};

TEST(LrpcSchema, MessagesAreRegisteredUnderTheirFullNamesWithTheirFields) {
    const DescriptorPool* p_Pool = DescriptorPool::generated_pool();
    // A map field is described as a repeated message whose entry type is nested in the owner:
    // map_HostCpeMac gives MapHostCpeMacEntry, with key as field 1 and value as field 2. That is
    // why its row says TYPE_MESSAGE and true, and why the entry type has rows of its own.
    const FieldCase a_Cases[] = {
        {"Lrpc.LogMsg", "str_Msg", 1, FieldDescriptor::TYPE_STRING, false, "strMsg"},
        {"Lrpc.LogMsg", "i32_LogType", 2, FieldDescriptor::TYPE_INT32, false, "i32LogType"},
        {"Lrpc.DebugLogMsg", "str_Msg", 1, FieldDescriptor::TYPE_STRING, false, "strMsg"},
        {"Lrpc.StopServiceByNameArg", "str_Name", 1, FieldDescriptor::TYPE_STRING, false,
         "strName"},
        {"Lrpc.StopServiceByNameReturn", "bl_Result", 1, FieldDescriptor::TYPE_BOOL, false,
         "blResult"},
        {"Lrpc.IpfixOnlineInfo", "sli_Info", 1, FieldDescriptor::TYPE_STRING, true, "sliInfo"},
        {"Lrpc.IpfixHostOnlineInfo", "str_Host", 1, FieldDescriptor::TYPE_STRING, false, "strHost"},
        {"Lrpc.IpfixHostCpeMacInfo", "map_HostCpeMac", 1, FieldDescriptor::TYPE_MESSAGE, true,
         "mapHostCpeMac"},
        {"Lrpc.IpfixHostCpeMacInfo.MapHostCpeMacEntry", "key", 1, FieldDescriptor::TYPE_STRING,
         false, "key"},
        {"Lrpc.IpfixHostCpeMacInfo.MapHostCpeMacEntry", "value", 2, FieldDescriptor::TYPE_STRING,
         false, "value"},
        {"Lrpc.FrpErrorInfo", "str_Msg", 1, FieldDescriptor::TYPE_STRING, false, "strMsg"},
        {"Lrpc.LastErrorInfo", "str_Msg", 1, FieldDescriptor::TYPE_STRING, false, "strMsg"},
    };
    for (const FieldCase& c : a_Cases) {
        // All rows share the checks below, so this puts the row's name, such as
        // Lrpc.LogMsg.str_Msg, into any failure message.
        SCOPED_TRACE(std::string(c.str_Message) + "." + c.str_Field);
        const auto* p_Message = p_Pool->FindMessageTypeByName(c.str_Message);
        // A fatal check, because the pointer is used next; a missing message ends the whole test
        // and leaves the later rows unchecked.
        ASSERT_NE(p_Message, nullptr);
        EXPECT_EQ(p_Message->file()->name(), "Lrpc.proto");
        const FieldDescriptor* p_Field = p_Message->FindFieldByName(c.str_Field);
        ASSERT_NE(p_Field, nullptr);
        EXPECT_EQ(p_Field->number(), c.i_Number);
        EXPECT_EQ(p_Field->type(), c.i_Type);
        EXPECT_EQ(p_Field->is_repeated(), c.bl_Repeated);
        // The default JSON name drops each underscore and capitalises the letter after it, so
        // i32_LogType becomes i32LogType.
        EXPECT_EQ(p_Field->json_name(), c.str_Json);
    }
    // A plain repeated message would pass the row above as well; only is_map() tells the two
    // apart.
    EXPECT_TRUE(p_Pool->FindMessageTypeByName("Lrpc.IpfixHostCpeMacInfo")
                    ->FindFieldByName("map_HostCpeMac")
                    ->is_map());
    // Every message has exactly the fields above.
    EXPECT_EQ(p_Pool->FindMessageTypeByName("Lrpc.LogMsg")->field_count(), 2);
    // The loop over the rows cannot notice an extra field, so the counts do. These eight messages
    // and LogMsg make up the nine top-level messages the next test expects.
    for (const char* str_Name :
         {"Lrpc.DebugLogMsg", "Lrpc.StopServiceByNameArg", "Lrpc.StopServiceByNameReturn",
          "Lrpc.IpfixOnlineInfo", "Lrpc.IpfixHostOnlineInfo", "Lrpc.IpfixHostCpeMacInfo",
          "Lrpc.FrpErrorInfo", "Lrpc.LastErrorInfo"}) {
        EXPECT_EQ(p_Pool->FindMessageTypeByName(str_Name)->field_count(), 1) << str_Name;
    }
}

TEST(LrpcSchema, FileHasThePackageTheEmptyImportAndNoOptions) {
    const auto* p_File = DescriptorPool::generated_pool()->FindFileByName("Lrpc.proto");
    ASSERT_NE(p_File, nullptr);
    EXPECT_EQ(p_File->package(), "Lrpc");
    EXPECT_EQ(p_File->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO3);
    // Fatal, since dependency(0) is valid only if there is an import.
    ASSERT_EQ(p_File->dependency_count(), 1);
    EXPECT_EQ(p_File->dependency(0)->name(), "google/protobuf/empty.proto");
    EXPECT_EQ(p_File->message_type_count(), 9);  // the map entry is nested
    // Options with nothing set serialize to zero bytes, so any option added to the file shows up
    // here.
    EXPECT_EQ(p_File->options().ByteSizeLong(), 0u);
}

TEST(LrpcSchema, ServiceHasTheTwelveUnaryMethodsInOrder) {
    const auto* p_Service = DescriptorPool::generated_pool()->FindServiceByName("Lrpc.Lrpc");
    ASSERT_NE(p_Service, nullptr);
    // Each row holds the method name, input type and output type. Rows follow declaration order,
    // so a method inserted in the middle makes every later row fail to match.
    const char* a_Methods[][3] = {
        {"Logging", "Lrpc.LogMsg", "google.protobuf.Empty"},
        {"DebugLogging", "Lrpc.DebugLogMsg", "google.protobuf.Empty"},
        {"StopAllService", "google.protobuf.Empty", "google.protobuf.Empty"},
        {"StopServiceByName", "Lrpc.StopServiceByNameArg", "Lrpc.StopServiceByNameReturn"},
        {"IpfixOnline", "Lrpc.IpfixOnlineInfo", "google.protobuf.Empty"},
        {"IpfixHostOnline", "Lrpc.IpfixHostOnlineInfo", "google.protobuf.Empty"},
        {"IpfixHostCpeMac", "google.protobuf.Empty", "Lrpc.IpfixHostCpeMacInfo"},
        {"ZelmornFrpResetConnectDeadline", "google.protobuf.Empty", "google.protobuf.Empty"},
        {"ZelmornFrpError", "Lrpc.FrpErrorInfo", "google.protobuf.Empty"},
        {"IsOrvantaStart", "google.protobuf.Empty", "google.protobuf.Empty"},
        {"ResetLastError", "google.protobuf.Empty", "google.protobuf.Empty"},
        {"GetLastError", "google.protobuf.Empty", "Lrpc.LastErrorInfo"},
    };
    // Stops the test before the loop can index past the service's methods; the 12 here, the loop
    // bound and the number of rows must change together.
    ASSERT_EQ(p_Service->method_count(), 12);
    for (int i = 0; i < 12; ++i) {
        const auto* p_Method = p_Service->method(i);
        EXPECT_EQ(p_Method->name(), a_Methods[i][0]);
        EXPECT_EQ(p_Method->input_type()->full_name(), a_Methods[i][1]);
        EXPECT_EQ(p_Method->output_type()->full_name(), a_Methods[i][2]);
        // Unary means that neither side streams.
        EXPECT_FALSE(p_Method->client_streaming() || p_Method->server_streaming());
        EXPECT_EQ(p_Method->options().ByteSizeLong(), 0u);
    }
}

}  // namespace
