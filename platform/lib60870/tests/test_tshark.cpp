// Independent check of the wire format: the client's exchange with the
// simulator, decoded by tshark's IEC 60870-5-104 dissector, must show no
// malformed frame and the same type ids, causes, addresses and values as the
// client reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "cs104_client.hpp"
#include "pcap_writer.hpp"

using namespace testutil;

namespace {

std::string run(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

bool have_tshark() { return system("tshark --version >/dev/null 2>&1") == 0; }

// One line per ASDU: type, cause, negative, OA, CA, IOAs and the values the
// dissector shows for the types it decodes.
// tshark 4.0 shows types 17-20 and 38-40 without their elements, so only
// their first IOA is compared.
std::string describe(CS101_ASDU a)
{
    TypeID t = CS101_ASDU_getTypeID(a);
    bool opaque = (t >= M_EP_TA_1 && t <= M_PS_NA_1) || (t >= M_EP_TD_1 && t <= M_EP_TF_1);
    std::ostringstream o;
    o << CS101_ASDU_getTypeID(a) << " " << CS101_ASDU_getCOT(a) << " " << CS101_ASDU_isNegative(a) << " "
      << CS101_ASDU_getOA(a) << " " << CS101_ASDU_getCA(a) << " ioa=";
    std::ostringstream values;
    for (int i = 0; i < (opaque ? 1 : CS101_ASDU_getNumberOfElements(a)); i++) {
        InformationObject io = CS101_ASDU_getElement(a, i);
        o << (i ? "," : "") << InformationObject_getObjectAddress(io);
        switch (CS101_ASDU_getTypeID(a)) {
        case M_ME_NC_1: case M_ME_TC_1: case M_ME_TF_1:
            values << (i ? "," : "") << MeasuredValueShort_getValue((MeasuredValueShort)io);
            break;
        case M_ME_NB_1: case M_ME_TB_1: case M_ME_TE_1:
            values << (i ? "," : "") << MeasuredValueScaled_getValue((MeasuredValueScaled)io);
            break;
        case M_IT_NA_1: case M_IT_TA_1: case M_IT_TB_1:
            values << (i ? "," : "") << BinaryCounterReading_getValue(IntegratedTotals_getBCR((IntegratedTotals)io));
            break;
        case M_ST_NA_1: case M_ST_TA_1: case M_ST_TB_1:
            values << (i ? "," : "") << StepPositionInformation_getValue((StepPositionInformation)io);
            break;
        default:
            break;
        }
        InformationObject_destroy(io);
    }
    o << " v=" << values.str();
    return o.str();
}

TEST(Tshark, DissectorAgreesWithTheClient)
{
    if (!have_tshark())
        GTEST_SKIP() << "tshark not installed";
    int port = free_port();
    Process sim("iec104-server", {"--listen", "127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(wait_listening(port));

    std::vector<std::string> reported;
    {
        Client c("127.0.0.1", port);
        CS104_Connection_getAppLayerParameters(c.con)->originatorAddress = 3;
        ASSERT_TRUE(CS104_Connection_connect(c.con));
        CS104_Connection_sendStartDT(c.con);
        ASSERT_TRUE(wait_for([&] { return c.has_event(CS104_CONNECTION_STARTDT_CON_RECEIVED); }));
        ASSERT_TRUE(CS104_Connection_sendInterrogationCommand(c.con, CS101_COT_ACTIVATION, 1, IEC60870_QOI_STATION));
        ASSERT_TRUE(c.wait_asdu(C_IC_NA_1, CS101_COT_ACTIVATION_TERMINATION));
        ASSERT_TRUE(CS104_Connection_sendReadCommand(c.con, 1, 4242));
        ASSERT_TRUE(c.wait_asdu(C_RD_NA_1, CS101_COT_UNKNOWN_IOA));
        CS104_Connection_sendStopDT(c.con);
        ASSERT_TRUE(wait_for([&] { return c.has_event(CS104_CONNECTION_STOPDT_CON_RECEIVED); }));
        CS104_Connection_close(c.con);

        std::vector<Segment> segs;
        for (auto& [sent, bytes] : c.exchange()) {
            segs.push_back({sent, bytes});
            if (bytes.size() > 6 && (bytes[2] & 1) == 0) {
                struct sCS101_AppLayerParameters p = *CS104_Connection_getAppLayerParameters(c.con);
                CS101_ASDU a = CS101_ASDU_createFromBuffer(&p, bytes.data() + 6, (int)bytes.size() - 6);
                reported.push_back(describe(a));
                CS101_ASDU_destroy(a);
            }
        }
        std::string tmpl = std::filesystem::temp_directory_path() / "iec104-XXXXXX.pcap";
        int fd = mkstemps(tmpl.data(), 5);
        ASSERT_GE(fd, 0);
        close(fd);
        ASSERT_TRUE(write_pcap(tmpl, segs, 2404));

        const std::string base = "tshark -n -r " + tmpl + " -d tcp.port==2404,iec60870_104 ";
        EXPECT_EQ(run(base + "-Y _ws.malformed -T fields -e frame.number 2>/dev/null"), "");
        std::string out = run(base +
                              "-Y iec60870_asdu -T fields -E occurrence=a -E aggregator=, "
                              "-e iec60870_asdu.typeid -e iec60870_asdu.causetx -e iec60870_asdu.nega "
                              "-e iec60870_asdu.oa -e iec60870_asdu.addr -e iec60870_asdu.ioa "
                              "-e iec60870_asdu.float -e iec60870_asdu.scalval -e iec60870_asdu.bcr.count "
                              "-e iec60870_asdu.vti.v 2>/dev/null");
        unlink(tmpl.c_str());

        std::vector<std::string> shown;
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> f;
            std::istringstream ls(line);
            std::string field;
            while (std::getline(ls, field, '\t'))
                f.push_back(field);
            f.resize(10);
            std::string neg = f[2] == "True" || f[2] == "1" ? "1" : "0";
            std::string values;
            for (int i = 6; i < 10; i++)
                values += f[i];
            shown.push_back(f[0] + " " + f[1] + " " + neg + " " + f[3] + " " + f[4] + " ioa=" + f[5] + " v=" + values);
        }
        EXPECT_EQ(shown, reported);
        EXPECT_GE(reported.size(), 34u); // act con, 32 types, act term, read answers
    }
}

} // namespace
