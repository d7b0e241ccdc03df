// The trace lines the ordering library writes, as the tests expect them byte for byte. This
// is the tests' only spelling of those texts: the suites, the reference model and the fuzz
// targets all take them from here. They are written out here on purpose and never taken
// from the library's sources, so that a text changed in the library makes the tests fail.
// No test framework is needed to include this header.
#pragma once

#include <string>

namespace mortest {
namespace line {

// Entry and exit lines of the operations.
constexpr const char* kComputeIn = "MORPLMREOrdering::ComputeOrdering:In";
constexpr const char* kComputeOut = "MORPLMREOrdering::ComputeOrdering:Out";
constexpr const char* kMigrationIn = "MORPLMREOrdering::ComputeMigrationOrdering:In";
constexpr const char* kMigrationOut = "MORPLMREOrdering::ComputeMigrationOrdering:Out";
constexpr const char* kGetOrderedListIn = "MORPLMREOrdering::GetOrderedList:In";
constexpr const char* kInsert = "MORPLMREOrdering::InsertInOrderedList:In";
constexpr const char* kCoreq = "MORPLMREOrdering::InsertCoreqsInOrderedList:In";

// Graph building, per relation. kProcessing and kNoEnds are followed by the relation's
// position in decimal on the same line; kPhysicalId is followed by a line of the relation's
// identifier, kAggregating and kAggregated by a line of the end's identifier.
constexpr const char* kProcessing = " Processing the relation #";
constexpr const char* kPhysicalId = " its physicalID = ";
constexpr const char* kAggregation = " This is a relation type defined as Aggregation ";
constexpr const char* kAggregating = " This relation has the Aggregating entity : ";
constexpr const char* kAggregated = " This relation has the Aggregated entity : ";
constexpr const char* kNotAggregation =
    "\nError: This is a relation type not defined as Aggregation ";
constexpr const char* kNoEnds = " ERROR: no aggregating or aggregated entity for the relation #";

// The insertion passes of a computation and their checks.
constexpr const char* kNoComposition =
    "There is no composition relations, so NO ordering is required!";
constexpr const char* kInsertFailed = "ERROR: InsertInOrderedList failed";
constexpr const char* kFirstCallFailed = "ERROR: First call to InsertInOrderedList failed";
constexpr const char* kPostReqsFailed = "ERROR: InsertInOrderedList failed for PostReqs";
constexpr const char* kSize =
    "ERROR: size of _listOfOrderedPLMIds is not equal to size of inputPlmidslist";
constexpr const char* kNotEveryInput =
    "ERROR: not every identifier of inputPlmids is in _listOfOrderedPLMIds";

// Insertion of one entity and of a co-requisite group.
constexpr const char* kGetCoreqsFailed = "ERROR: GetCoRequisites failed";
constexpr const char* kSetAddedFailed = "ERROR: SetAlreadyAdded failed";
constexpr const char* kOutsidePreReqsFailed = "ERROR: GetPreReqsOtherThanCorequisites failed";
constexpr const char* kCoreqFailed = "ERROR: InsertCoreqsInOrderedList failed";
constexpr const char* kRecursiveFailed =
    "ERROR: Recursive call to InsertCoreqsInOrderedList failed";
constexpr const char* kCoreqSetAddedFailed =
    "ERROR: SetAlreadyAdded in InsertCoreqsInOrderedList failed";
constexpr const char* kGroupCycle = "ERROR: cycle among the prerequisites of a co-requisite group";

// A call into the component while one of its operations runs (from a trace sink), refused.
constexpr const char* kComputeRefused =
    "ERROR: MORPLMREOrdering::ComputeOrdering refused: called while the component is running";
constexpr const char* kMigrationRefused =
    "ERROR: MORPLMREOrdering::ComputeMigrationOrdering refused: called while the component is "
    "running";
constexpr const char* kInsertRefused =
    "ERROR: MORPLMREOrdering::InsertInOrderedList refused: called while the component is running";
constexpr const char* kCoreqRefused =
    "ERROR: MORPLMREOrdering::InsertCoreqsInOrderedList refused: called while the component is "
    "running";
constexpr const char* kRemoveRefused =
    "ERROR: MORPLMREOrdering::RemoveOrderingComponent refused: called while the component is "
    "running";

// The numbered lines, for the relation at `position` (counted from 1).
inline std::string Processing(int position) { return kProcessing + std::to_string(position); }
inline std::string NoEnds(int position) { return kNoEnds + std::to_string(position); }

}  // namespace line
}  // namespace mortest
