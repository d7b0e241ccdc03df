// Every text the ordering library writes to its trace channel, and the names of the three
// aggregation types, each spelled once. Internal to the library; not installed.
#pragma once

namespace MORPLMRETexts {

// Entry and exit lines.
constexpr const char kComputeOrderingIn[] = "MORPLMREOrdering::ComputeOrdering:In";
constexpr const char kComputeOrderingOut[] = "MORPLMREOrdering::ComputeOrdering:Out";
constexpr const char kComputeMigrationOrderingIn[] =
    "MORPLMREOrdering::ComputeMigrationOrdering:In";
constexpr const char kComputeMigrationOrderingOut[] =
    "MORPLMREOrdering::ComputeMigrationOrdering:Out";
constexpr const char kGetOrderedListIn[] = "MORPLMREOrdering::GetOrderedList:In";
constexpr const char kInsertInOrderedListIn[] = "MORPLMREOrdering::InsertInOrderedList:In";
constexpr const char kInsertCoreqsInOrderedListIn[] =
    "MORPLMREOrdering::InsertCoreqsInOrderedList:In";

// A call into the component while one of its operations runs (from a trace sink): refused.
constexpr const char kComputeOrderingRefused[] =
    "ERROR: MORPLMREOrdering::ComputeOrdering refused: called while the component is running";
constexpr const char kComputeMigrationOrderingRefused[] =
    "ERROR: MORPLMREOrdering::ComputeMigrationOrdering refused: called while the component is "
    "running";
constexpr const char kInsertInOrderedListRefused[] =
    "ERROR: MORPLMREOrdering::InsertInOrderedList refused: called while the component is running";
constexpr const char kInsertCoreqsInOrderedListRefused[] =
    "ERROR: MORPLMREOrdering::InsertCoreqsInOrderedList refused: called while the component is "
    "running";
constexpr const char kRemoveOrderingComponentRefused[] =
    "ERROR: MORPLMREOrdering::RemoveOrderingComponent refused: called while the component is "
    "running";

// Graph building, per relation (each begins with a space).
constexpr const char kProcessingRelation[] = " Processing the relation #";  // then the number
constexpr const char kPhysicalId[] = " its physicalID = ";
constexpr const char kAggregation[] = " This is a relation type defined as Aggregation ";
constexpr const char kAggregatingEntity[] = " This relation has the Aggregating entity : ";
constexpr const char kAggregatedEntity[] = " This relation has the Aggregated entity : ";
constexpr const char kOtherNature[] =
    "\nError: This is a relation type not defined as Aggregation ";
// A migration relation beyond the end of the caller's lists of ends; then the number.
constexpr const char kNoEnds[] = " ERROR: no aggregating or aggregated entity for the relation #";

// The insertion passes.
constexpr const char kNoComposition[] =
    "There is no composition relations, so NO ordering is required!";
constexpr const char kInsertFailed[] = "ERROR: InsertInOrderedList failed";
constexpr const char kFirstCallFailed[] = "ERROR: First call to InsertInOrderedList failed";
constexpr const char kPostReqsFailed[] = "ERROR: InsertInOrderedList failed for PostReqs";
constexpr const char kSizeDiffers[] =
    "ERROR: size of _listOfOrderedPLMIds is not equal to size of inputPlmidslist";
constexpr const char kInputMissing[] =
    "ERROR: not every identifier of inputPlmids is in _listOfOrderedPLMIds";

// Ordered insertion.
constexpr const char kGetCoRequisitesFailed[] = "ERROR: GetCoRequisites failed";
constexpr const char kSetAlreadyAddedFailed[] = "ERROR: SetAlreadyAdded failed";
constexpr const char kGetPreReqsOtherThanCorequisitesFailed[] =
    "ERROR: GetPreReqsOtherThanCorequisites failed";
constexpr const char kCoreqsFailed[] = "ERROR: InsertCoreqsInOrderedList failed";
constexpr const char kRecursiveCoreqsFailed[] =
    "ERROR: Recursive call to InsertCoreqsInOrderedList failed";
constexpr const char kCoreqSetAlreadyAddedFailed[] =
    "ERROR: SetAlreadyAdded in InsertCoreqsInOrderedList failed";
constexpr const char kGroupCycle[] = "ERROR: cycle among the prerequisites of a co-requisite group";

// The relation types that make an aggregation relation, in the order they are compared.
constexpr const char kProposedActivities[] = "Proposed Activities";
constexpr const char kRealizedActivities[] = "Realized Activities";
constexpr const char kParameterAggregation[] = "ParameterAggregation";

}  // namespace MORPLMRETexts
