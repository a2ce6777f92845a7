// Public API facts a consumer relies on; this file is compiled as C++14 so the
// headers stay usable from code built for that standard.
#include "opendnp3/ConsoleLogger.h"
#include "opendnp3/DNP3Manager.h"
#include "opendnp3/channel/PrintingChannelListener.h"
#include "opendnp3/logging/Logger.h"
#include "opendnp3/master/DefaultMasterApplication.h"
#include "opendnp3/util/StaticOnly.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace opendnp3;

// __cplusplus is 201402L only under C++14, so building this file at any other standard fails here
// instead of testing a different dialect.
static_assert(__cplusplus == 201402L, "this test checks the headers as C++14");

TEST(Api, SpecFallbacksAndTexts)
{
  // from_type maps codes outside an enum's range to a fallback value instead of failing: 4 is not
  // a stop-bit code and gives None, while 3 gives Two.
  EXPECT_EQ(StopBits::None, StopBitsSpec::from_type(0));
  EXPECT_EQ(StopBits::None, StopBitsSpec::from_type(4));
  EXPECT_EQ(StopBits::Two, StopBitsSpec::from_type(3));
  EXPECT_EQ(Parity::None, ParitySpec::from_type(3));
  EXPECT_EQ(Parity::Odd, ParitySpec::from_type(2));
  EXPECT_EQ(FlowControl::None, FlowControlSpec::from_type(9));
  EXPECT_EQ(FlowControl::Hardware, FlowControlSpec::from_type(1));
  EXPECT_EQ(ChannelState::SHUTDOWN, ChannelStateSpec::from_type(7));
  EXPECT_STREQ("OPENING", ChannelStateSpec::to_human_string(ChannelState::OPENING));
  EXPECT_STREQ("XONXOFF", FlowControlSpec::to_human_string(FlowControl::XONXOFF));
  EXPECT_STREQ("DETERMINED_ON", DoubleBitSpec::to_human_string(DoubleBit::DETERMINED_ON));
  EXPECT_STREQ("Seconds", IntervalUnitsSpec::to_human_string(IntervalUnitsSpec::from_type(2)));
  EXPECT_EQ(IntervalUnits::Undefined, IntervalUnitsSpec::from_type(0x20));
  EXPECT_STREQ("NOT_SUPPORTED", CommandStatusSpec::to_human_string(CommandStatus::NOT_SUPPORTED));
  EXPECT_EQ(CommandStatus::UNDEFINED, CommandStatusSpec::from_type(50));
  // to_human_string gives a description and to_string the enumerator name, shown here for the same
  // qualifier code.
  EXPECT_STREQ("8-bit count and prefix", QualifierCodeSpec::to_human_string(QualifierCode::UINT8_CNT_UINT8_INDEX));
  EXPECT_STREQ("UINT8_CNT_UINT8_INDEX", QualifierCodeSpec::to_string(QualifierCode::UINT8_CNT_UINT8_INDEX));
  EXPECT_EQ(QualifierCode::UNDEFINED, QualifierCodeSpec::from_type(0x5B));
  EXPECT_STREQ("Analog Input - Single-precision With Flag", GroupVariationSpec::to_human_string(GroupVariation::Group30Var5));
  EXPECT_STREQ("Group30Var5", GroupVariationSpec::to_string(GroupVariation::Group30Var5));
  // Group and variation share one 16-bit value with the group in the high byte: group 110
  // variation 0 is 0x6E00, and 0x7801 would be group 120 variation 1, which has no entry.
  EXPECT_EQ(GroupVariation::UNKNOWN, GroupVariationSpec::from_type(0x7801));
  EXPECT_EQ(0x6E00, static_cast<int>(GroupVariation::Group110Var0));
  EXPECT_EQ(TaskCompletion::FAILURE_NO_COMMS, TaskCompletionSpec::from_type(9));
}

TEST(Api, LogLevels)
{
  EXPECT_EQ(0xF, levels::NORMAL.get_value());
  EXPECT_EQ(0x1F800, levels::ALL_APP_COMMS.get_value());
  EXPECT_EQ(0x1FEA0, levels::ALL_COMMS.get_value());
  // ALL is -1, with every bit set, so it contains each flag.
  EXPECT_EQ(-1, levels::ALL.get_value());
  EXPECT_EQ(0x10000, flags::APP_HEX_TX.value);
  const struct
  {
    LogLevel flag;
    const char* text;
  } texts[] = {{flags::EVENT, "EVENT  "},     {flags::ERR, "ERROR  "},         {flags::WARN, "WARN   "},
               {flags::INFO, "INFO   "},      {flags::DBG, "DEBUG  "},         {flags::LINK_RX_HEX, "<-LL-- "},
               {flags::LINK_TX, "--LL-> "},   {flags::TRANSPORT_RX, "<-TL-- "}, {flags::TRANSPORT_TX, "--TL-> "},
               {flags::APP_OBJECT_RX, "<-AL-- "}, {flags::APP_HEX_TX, "--AL-> "}, {LogLevel(0x40000), "UNKNOWN"}};
  for (const auto& t : texts)
    EXPECT_STREQ(t.text, LogFlagToString(t.flag));
  EXPECT_EQ(120u, max_log_entry_size);
}

TEST(Api, ConfigurationDefaults)
{
  MasterStackConfig cfg;
  EXPECT_TRUE(cfg.link.IsMaster);
  EXPECT_EQ(1, cfg.link.LocalAddr);
  EXPECT_EQ(1024, cfg.link.RemoteAddr);
  EXPECT_TRUE(cfg.link.Timeout == TimeDuration::Seconds(1));
  EXPECT_TRUE(cfg.link.KeepAliveTimeout == TimeDuration::Minutes(1));
  EXPECT_TRUE(cfg.master.responseTimeout == TimeDuration::Seconds(5));
  EXPECT_TRUE(cfg.master.disableUnsolOnStartup);
  EXPECT_EQ(ClassField::ALL_CLASSES, cfg.master.startupIntegrityClassMask.GetBitfield());
  EXPECT_EQ(ClassField::EVENT_CLASSES, cfg.master.unsolClassMask.GetBitfield());
  EXPECT_TRUE(cfg.master.eventScanOnEventsAvailableClassMask.IsEmpty());
  EXPECT_EQ(2048u, cfg.master.maxRxFragSize);
  SerialSettings s;
  EXPECT_EQ(9600, s.baud);
  EXPECT_EQ(StopBits::One, s.stopBits);
  EXPECT_TRUE(s.asyncOpenDelay == TimeDuration::Milliseconds(500));
  ChannelRetry r = ChannelRetry::Default();
  // NextDelay doubles the last delay up to the default cap: 1 s gives 2 s, while 40 s would give
  // 80 s and is held at one minute.
  EXPECT_TRUE(r.NextDelay(TimeDuration::Seconds(1)) == TimeDuration::Seconds(2));
  EXPECT_TRUE(r.NextDelay(TimeDuration::Seconds(40)) == TimeDuration::Minutes(1));
  // Minutes(INT64_MAX) cannot be held as a duration and is clamped to Max instead of wrapping.
  EXPECT_TRUE(TimeDuration::Minutes(INT64_MAX) == TimeDuration::Max());
  // ToString gives the bare millisecond count with no unit.
  EXPECT_EQ("1500", TimeDuration::Milliseconds(1500).ToString());
  TaskConfig tc = TaskConfig::Default();
  EXPECT_FALSE(tc.taskId.IsDefined());
  EXPECT_EQ(nullptr, tc.pCallback);
}

TEST(Api, MeasurementConstruction)
{
  // The point value lives in the flag byte's top bit: true sets 0x80 beside the online bit 0x01, a
  // value read from Flags(0x81) is true, and an explicit false clears that bit to leave 0x01.
  EXPECT_EQ(0x02, Binary().flags.value);
  EXPECT_EQ(0x81, Binary(true).flags.value);
  EXPECT_TRUE(Binary(Flags(0x81)).value);
  EXPECT_EQ(0x01, Binary(false, Flags(0x81)).flags.value);
  // A double-bit value sits in the top two bits: 0x41 has 01 there, which is DETERMINED_OFF.
  EXPECT_EQ(DoubleBit::DETERMINED_OFF, DoubleBitBinary(Flags(0x41)).value);
  EXPECT_EQ(0x81, DoubleBitBinary(DoubleBit::DETERMINED_ON).flags.value);
  EXPECT_EQ(0x01, Analog(2.0).flags.value);
  EXPECT_EQ(0x02, Counter().flags.value);
  // Command event flags keep the state in the top bit and the status code below it: state on with
  // NOT_SUPPORTED is 0x84, and 0x01 reads back as TIMEOUT.
  EXPECT_EQ(0x84, BinaryCommandEvent(true, CommandStatus::NOT_SUPPORTED).GetFlags().value);
  EXPECT_EQ(CommandStatus::TIMEOUT, BinaryCommandEvent(Flags(0x01)).status);
  EXPECT_EQ(1, OctetString().Size());
  std::string long_text(300, 'x');
  // Text longer than 255 bytes is cut to 255; Set refuses an empty string and leaves the size at
  // 0.
  EXPECT_EQ(255, OctetString(long_text.c_str()).Size());
  OctetString o;
  EXPECT_FALSE(o.Set(""));
  EXPECT_EQ(0, o.Size());
  EXPECT_EQ(IntervalUnits::Minutes, TimeAndInterval(DNPTime(0), 5, IntervalUnits::Minutes).GetUnitsEnum());
  EXPECT_EQ(TimestampQuality::SYNCHRONIZED, DNPTime(5).quality);
  HeaderInfo g111(GroupVariation::Group111Var0, QualifierCode::UINT16_CNT_UINT16_INDEX, TimestampQuality::INVALID, 0);
  // Group 111 is not marked as an event variation; the capture test counts it as an event
  // separately.
  EXPECT_FALSE(g111.isEventVariation);
  HeaderInfo g32(GroupVariation::Group32Var7, QualifierCode::UINT16_CNT_UINT16_INDEX, TimestampQuality::SYNCHRONIZED, 2);
  EXPECT_TRUE(g32.isEventVariation && g32.flagsValid);
  // Group 20 variation 5 carries no flag byte, so flagsValid is false.
  EXPECT_FALSE(HeaderInfo(GroupVariation::Group20Var5, QualifierCode::UINT8_START_STOP, TimestampQuality::INVALID, 0).flagsValid);
  IINField iin(0x80, 0x04);
  EXPECT_TRUE(iin.IsSet(IINBit::DEVICE_RESTART));
  EXPECT_TRUE(iin.HasRequestError());
  ClassField cf(PointClass::Class2);
  EXPECT_TRUE(cf.HasEventType(EventClass::EC2));
  EXPECT_FALSE(cf.HasClass0());
}
