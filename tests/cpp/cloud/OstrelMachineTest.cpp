// The cloud machine against the stand-in service: life cycle, batch
// submission (plain and compressed), polling and results.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/QuantumCircuit/QuantumMeasure.h"
#include "Core/QuantumCloud/OstrelMachine.h"
#include "Core/QuantumMachine/QuantumMachineFactory.h"
#include "Core/Utilities/Compiler/QProgToTavrenIR.h"
#include "StandInService.h"
#include "tests/cpp/fixtures/ErrorText.h"

namespace Vessan {

using CloudTests::StandInService;
using testerrors::errorOf;

namespace {

const std::string kKey = "machine-key-42";

// As the text is pasted into the object, it must be empty or start with a comma.
std::string scenario(const std::string& more = "")
{
    return "{\"api_key\": \"" + kKey + "\"" + more + "}";
}

// The returned pointer owns the machine that the factory made. The service must outlive the calls
// made through it.
std::unique_ptr<OstrelMachine> connected(const std::string& url, bool encryption = false)
{
    std::unique_ptr<OstrelMachine> machine(
        dynamic_cast<OstrelMachine*>(QuantumMachineFactory::getInstance().makeMachine(Ostrel)));
    machine->init(kKey, false, true, encryption, randomHexString(96));
    machine->set_url(url);
    return machine;
}

jsonwrap::document parsed(const std::string& text)
{
    jsonwrap::document d;
    d.parse(text);
    return d;
}

// A Bell pair measured in the X basis, and RY(0.3) on one qubit.
std::vector<QProg> programs(OstrelMachine& machine)
{
    // Allocates on the given machine, and the expected "QINIT 2" and "CREG 2" rely on one call per
    // machine.
    QVec q = machine.allocateQubits(2);
    std::vector<ClassicalCondition> c = machine.allocateCBits(2);
    QProg bell, rotation;
    // The last two H gates turn the measurement to the X basis. They map this Bell state onto
    // itself, so 00 and 11 still come with probability one half each.
    bell << H(q[0]) << CNOT(q[0], q[1]) << H(q[0]) << H(q[1]) << Measure(q[0], c[0]) << Measure(q[1], c[1]);
    // The measured qubit is q[1] but its bit is c[0], so a mix-up of the two indices would show in
    // the program text.
    rotation << RY(q[1], 0.3) << Measure(q[1], c[0]);
    return {bell, rotation};
}

} // namespace

TEST(OstrelMachine, MadeByTheFactoryAndInitialisedByItsOwnInit)
{
    std::unique_ptr<QuantumMachine> made(QuantumMachineFactory::getInstance().makeMachine(Ostrel));
    // Only a view: made keeps the ownership.
    auto* machine = dynamic_cast<OstrelMachine*>(made.get());
    ASSERT_NE(nullptr, machine);
    EXPECT_EQ(-1, machine->getMachineType());
    machine->init();  // the machine interface's init does nothing here
    EXPECT_EQ(-1, machine->getMachineType());
    // The random text may be shorter than needed but must be hexadecimal; "xyz" below is refused
    // for that reason.
    machine->init("a/b", false, true, false, "abc");
    EXPECT_EQ(Ostrel, machine->getMachineType());
    EXPECT_EQ(2u, machine->allocateQubits(2).size());
    // The text is filled up with leading zeros to 192 characters: 189 zeros and the three of
    // "abc".
    EXPECT_EQ(std::string(189, '0') + "abc", machine->imp()->random_text);
    EXPECT_EQ(std::string(kDefaultCloudBaseUrl) + "/ravo/task/submitTask.json", machine->imp()->task_submit_url);
    machine->set_url("https://chip.example");
    // set_url replaces the base of the batch address too, not only of the single-task one.
    EXPECT_EQ("https://chip.example/ravo/batch/taskInfo.json", machine->imp()->batch_info_url);
    EXPECT_EQ("Provided string is not a valid hexadecimal string",
              errorOf([&] { machine->init("k", false, true, false, "xyz"); }));
}

TEST(OstrelMachine, BatchSubmissionPollingAndResults)
{
    StandInService service(scenario(", \"running_polls\": 1"));
    auto machine = connected(service.url());
    std::vector<QProg> batch = programs(*machine);
    // The third of the flags is the false one; it arrives as circuitOptimization below.
    const std::string id = machine->submit_real_chip_measure_batch(batch, 1000, 72, true, true, false, "Zarnex-T");
    EXPECT_EQ("task-1", id);

    auto requests = service.requests();
    // ASSERT and not EXPECT, because the next line indexes the list.
    ASSERT_EQ(1u, requests.size());
    jsonwrap::document submitted = parsed(requests[0]);
    EXPECT_EQ("/ravo/batch/submitTask.json", submitted["path"].as_string());
    std::vector<std::string> names;
    for (const auto& member : submitted["task"].members())
        names.push_back(member.first);
    // The order of the members is checked along with their names.
    EXPECT_EQ((std::vector<std::string>{"apiKey", "taskFrom", "taskName", "chipId", "isAmend", "mappingFlag",
                                        "circuitOptimization", "qmachineType", "shot", "qprogArr"}),
              names);
    jsonwrap::value task = submitted["task"];
    EXPECT_EQ(kKey, task["apiKey"].as_string());
    EXPECT_EQ(4, task["taskFrom"].as_int());
    EXPECT_EQ("Zarnex-T", task["taskName"].as_string());
    EXPECT_EQ(72, task["chipId"].as_int());
    EXPECT_FALSE(task["circuitOptimization"].as_bool());
    EXPECT_EQ(5, task["qmachineType"].as_int());
    EXPECT_EQ(1000, task["shot"].as_int());
    ASSERT_EQ(2u, task["qprogArr"].size());
    // The Bell program is compared with the converter's own output, the rotation below with a
    // fixed text, so a fault in the converter itself would show there.
    EXPECT_EQ(transformQProgToTavrenIR(batch[0], machine.get()), task["qprogArr"].at(0).as_string());
    EXPECT_EQ("QINIT 2\nCREG 2\nRY q[1],(0.3)\nMEASURE q[1],c[0]", task["qprogArr"].at(1).as_string());

    // Running: nothing yet; finished: binary keys of the measured-bit counts.
    EXPECT_TRUE(machine->get_batch_task_result(id, false).empty());
    // running_polls is 1, so the first query met a running task and this second one gets the
    // results.
    const auto results = machine->get_batch_task_result(id, false);
    ASSERT_EQ(2u, results.size());
    // Outcomes of probability zero are listed as well, which gives two measured bits four keys.
    ASSERT_EQ(4u, results[0].size());
    EXPECT_NEAR(0.5, results[0].at("00"), 1e-12);
    EXPECT_NEAR(0.0, results[0].at("01"), 1e-12);
    EXPECT_NEAR(0.0, results[0].at("10"), 1e-12);
    EXPECT_NEAR(0.5, results[0].at("11"), 1e-12);
    ASSERT_EQ(2u, results[1].size());
    // RY(a) on |0> gives 0 with probability cos(a/2) squared. Here a/2 is 0.15, so about 0.978 for
    // "0" and 0.022 for "1".
    EXPECT_NEAR(std::cos(0.15) * std::cos(0.15), results[1].at("0"), 1e-12);
    EXPECT_NEAR(std::sin(0.15) * std::sin(0.15), results[1].at("1"), 1e-12);
    // Bits measured per program, matching the key lengths: "00" for the first, "0" for the second.
    EXPECT_EQ((std::vector<std::size_t>{2, 1}), machine->imp()->measure_qubit_sizes);
    // The service can be asked again for the same task.
    EXPECT_EQ(results, machine->get_batch_task_result(id, false));
    requests = service.requests();
    // One submission and three queries.
    ASSERT_EQ(4u, requests.size());
    EXPECT_EQ("{\"taskId\":\"task-1\"}", CloudTests::fromBase64(parsed(requests[1])["body"].as_string()));
}

TEST(OstrelMachine, BlockingQueriesPauseBetweenPolls)
{
    // Two polls find the task running before the third finds it finished. The service is also told
    // to spell keys and results differently, yet they must come out as the same binary keys.
    StandInService service(scenario(", \"running_polls\": 2, \"key_style\": \"0X\", \"result_form\": \"array\""));
    auto machine = connected(service.url());
    std::vector<QProg> batch = programs(*machine);
    const std::string id = machine->submit_real_chip_measure_batch(batch, 10, 72, true, true, true, "n");
    const auto start = std::chrono::steady_clock::now();
    const auto results = machine->get_batch_task_result(id, true);
    // Two pauses of at least one second lie between the three polls. Along with the submission,
    // these are the four requests counted at the end.
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
    ASSERT_EQ(2u, results.size());
    EXPECT_NEAR(0.5, results[0].at("11"), 1e-12);
    EXPECT_EQ(4u, service.requests().size());
}

TEST(OstrelMachine, FailuresOfAQuery)
{
    struct Case {
        std::string scenario, error;
    };
    // The detail sent with status 4 becomes part of the error, while status 8 has a fixed text.
    // size_shortfall leaves one measured-bit count for two programs, which must be refused rather
    // than paired up. A malformed reply surfaces with the JSON parser's own text.
    const Case cases[] = {
        {", \"task_status\": \"4\", \"error_detail\": \"calibration lost\"", "calibration lost run error"},
        {", \"task_status\": \"8\"", "exceeding maximum timing sequence run error"},
        {", \"size_shortfall\": 1", "measureQubitSize holds 1 counts for 2 results"},
        {", \"faults\": {\"/ravo/batch/taskInfo.json\": [\"malformed\"]}", "Invalid value."},
        {", \"faults\": {\"/ravo/batch/taskInfo.json\": [\"refuse:no such task\"]}",
         "Task execution failed : no such task"},
    };
    for (const Case& c : cases) {
        // A new service and machine per case, so neither faults nor tasks carry over.
        StandInService service(scenario(c.scenario));
        auto machine = connected(service.url());
        std::vector<QProg> batch = programs(*machine);
        // Submitted outside errorOf: a failure here ends the test instead of being taken for the
        // error of the query.
        const std::string id = machine->submit_real_chip_measure_batch(batch, 10, 72, true, true, true, "n");
        EXPECT_EQ(c.error, errorOf([&] { machine->get_batch_task_result(id, false); })) << c.scenario;
    }
}

TEST(OstrelMachine, ProgramsOfAMebibyteOrMoreGoCompressed)
{
    StandInService service(scenario());
    auto machine = connected(service.url());
    OstrelMachineImp& imp = *machine->imp();
    const std::string line = "QINIT 1\nCREG 1\n";
    // The two texts together have exactly total bytes: line is 15 long, so a total of 100 gives
    // texts of 85 and 15. The limit thus applies to the sum, since neither text reaches it alone.
    const auto texts = [&](std::size_t total) {
        return std::vector<std::string>{line + std::string(total - 2 * line.size(), 'H'), line};
    };
    // Starts the task JSON afresh under a new name before each submission, which also tells the
    // three requests apart below.
    imp.init_task_json("below");
    imp.async_execute_real_chip_measure_batch(texts(kCompressedSubmissionBytes - 1), 7, 72, true, true, true);
    imp.init_task_json("at");
    // Exactly at the limit the compressed way is taken; one byte less, as above, still goes plain.
    const std::vector<std::string> big = texts(kCompressedSubmissionBytes);
    imp.async_execute_real_chip_measure_batch(big, 7, 72, true, true, true);
    imp.init_task_json("after");
    // A small batch right after the compressed one shows whether its header or address lingers.
    imp.async_execute_real_chip_measure_batch({line}, 7, 72, true, true, true);

    const auto requests = service.requests();
    ASSERT_EQ(3u, requests.size());
    jsonwrap::document below = parsed(requests[0]), at = parsed(requests[1]), after = parsed(requests[2]);
    EXPECT_EQ("/ravo/batch/submitTask.json", below["path"].as_string());
    EXPECT_FALSE(below["headers"].has("configuration"));
    EXPECT_EQ("/ravo/batch/submitDaTask.json", at["path"].as_string());
    // The stand-in read the task from the header and the programs with Python's bz2.
    const std::string body = CloudTests::fromBase64(at["body"].as_string());
    // BZh9 is the start of a bzip2 stream with 900k blocks.
    EXPECT_EQ(0u, body.rfind("BZh9", 0));
    // A mebibyte of nearly nothing but H shrinks far below this bound; an uncompressed body would
    // exceed it.
    EXPECT_LT(body.size(), std::size_t(100000));
    ASSERT_EQ(2u, at["programs"].size());
    EXPECT_EQ(big[0], at["programs"].at(0).as_string());
    EXPECT_EQ(big[1], at["programs"].at(1).as_string());
    // The same members as in a plain submission but without qprogArr, since the programs travel in
    // the body.
    EXPECT_EQ("{\"apiKey\":\"" + kKey + "\",\"taskFrom\":4,\"taskName\":\"at\",\"chipId\":72,\"isAmend\":true,"
              "\"mappingFlag\":true,\"circuitOptimization\":true,\"qmachineType\":5,\"shot\":7}",
              at["headers"]["configuration"].as_string());
    EXPECT_EQ("application/json", at["headers"]["Content-Type"].as_string());
    // The next request is a plain one again.
    EXPECT_EQ("/ravo/batch/submitTask.json", after["path"].as_string());
    EXPECT_FALSE(after["headers"].has("configuration"));
    // The compressed submission must leave the stored address as it was.
    EXPECT_EQ(service.url() + "/ravo/batch/submitTask.json", imp.batch_submit_url);
}

TEST(OstrelMachine, RefusedBeforeAnythingIsSent)
{
    StandInService service(scenario());
    auto machine = connected(service.url());
    std::vector<QProg> batch = programs(*machine);
    EXPECT_EQ("shots data error",
              errorOf([&] { machine->submit_real_chip_measure_batch(batch, -1, 72, true, true, true, "n"); }));
    // With encryption on, both submitting and querying need a library that this test expects to be
    // absent, and neither may fall back to sending in the clear.
    auto encrypted = connected(service.url(), true);
    std::vector<QProg> other = programs(*encrypted);
    EXPECT_EQ(" PRAXT Lib not found, enable pqc encryption failed.",
              errorOf([&] { encrypted->submit_real_chip_measure_batch(other, 5, 72, true, true, true, "n"); }));
    EXPECT_EQ(" PRAXT Lib not found, enable pqc encryption failed.",
              errorOf([&] { encrypted->get_batch_task_result("task-1", false); }));
    // Both machines point at this service, so an empty list covers the three refused calls.
    EXPECT_TRUE(service.requests().empty());
}

TEST(OstrelMachine, AReconnectedMachineSendsOnlyTheNewKey)
{
    StandInService service(scenario());
    auto machine = connected(service.url());
    machine->init("other-key", false, true, false, randomHexString(96));
    machine->set_url(service.url());
    std::vector<QProg> batch = programs(*machine);
    // The service still knows only the first key, so the new one is turned down.
    EXPECT_EQ("json parse failed : unauthorized",
              errorOf([&] { machine->submit_real_chip_measure_batch(batch, 5, 72, true, true, true, "n"); }));
    jsonwrap::document request = parsed(service.requests().at(0));
    EXPECT_EQ("ravo_auth=other-key", request["headers"]["Authorization"].as_string());
    // Exactly one Authorization header: the old key must not travel beside the new one.
    EXPECT_EQ(1, request["authorizations"].as_int());
}

} // namespace Vessan
