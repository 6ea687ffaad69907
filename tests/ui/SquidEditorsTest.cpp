/*
 * Checks the two numeric editors the skins share. ChainEditor holds a row of optional node values
 * that must rise strictly from left to right, and TableEditor holds rows of a count and a
 * multiplier that must stay in order. Each test builds an editor from starting values and a
 * punctuation style, then drives it through its mutators and reads back values, floors, hints and
 * status text. The punctuation style only switches between ASCII and full-width marks in the same
 * wording.
 */
#include <gtest/gtest.h>

#include "ui/common/ChainEditor.h"
#include "ui/common/TableEditor.h"

namespace tabloom {
namespace {

using Nodes = std::vector<std::optional<int>>;

// Floors traced: the lowest option is 2, node 1 must beat 5 so its floor is 6, and node 2 gets 5 +
// 2 = 7.
TEST(ChainEditor, AFloorRisesOverEveryEarlierSetNode) {
    ChainEditor chain({5}, Punctuation::ascii());
    chain.setCount(3);
    EXPECT_EQ(chain.floor(0), 2);
    EXPECT_EQ(chain.floor(1), 6);
    EXPECT_EQ(chain.floor(2), 7) << "leaves room for the unset node between";

    // With 6 set and four nodes, node 3's floor is 6 + 3 = 9, so options 2 to 8 are all disabled.
    ChainEditor four({6}, Punctuation::ascii());
    four.setCount(4);
    EXPECT_EQ(four.floor(3), 9);
    for (int option = 2; option <= 8; ++option) EXPECT_FALSE(four.optionEnabled(3, option));
    // Node 1's floor is 7, so 7 is taken and the later 3 is ignored.
    four.choose(1, 7);
    four.choose(1, 3);
    EXPECT_EQ(four.values()[1], 7) << "an option below the floor cannot be chosen";
}

TEST(ChainEditor, InvalidNodesAreHintedByTheNodeBeforeThem) {
    struct Case {
        Punctuation punctuation;
        std::string second, third;
    };
    // The second node's hint names the node before it and shows that node's value. The third
    // node's hint names the second node but shows no value, and here that second node is itself
    // invalid.
    const Case cases[] = {
        {Punctuation::ascii(), "要比第 1 个节点(×5)大,请重选", "要比第 2 个节点大"},
        {Punctuation::fullWidth(), "要比第 1 个节点（×5）大，请重选", "要比第 2 个节点大"},
    };
    for (const auto& c : cases) {
        ChainEditor chain({2, 3, 4}, c.punctuation);
        // Choosing 5 first leaves 3 and 4 below their floors of 6 and 7, so both later nodes turn
        // invalid.
        chain.choose(0, 5);
        EXPECT_FALSE(chain.invalid(0));
        EXPECT_EQ(chain.hint(0), "");
        EXPECT_TRUE(chain.invalid(1));
        EXPECT_TRUE(chain.invalid(2));
        EXPECT_EQ(chain.hint(1), c.second);
        EXPECT_EQ(chain.hint(2), c.third);
        // complete() gives nothing while any node is invalid. Once the chain reads 5, 6, 8 it
        // returns the plain values.
        EXPECT_EQ(chain.complete(), std::nullopt);
        chain.choose(1, 6);
        chain.choose(2, 8);
        EXPECT_EQ(chain.complete(), (std::vector<int>{5, 6, 8}));
    }

    // The node before is unset: the plain hint.
    ChainEditor gap({3, 4, 7}, Punctuation::ascii());
    // Shrinking to one node and growing back leaves nodes 1 and 2 unset. Node 2's floor is then 3
    // + 2 = 5, so 5 is accepted. Node 0 then takes 6, because only earlier nodes bound a choice.
    gap.setCount(1);
    gap.setCount(3);
    gap.choose(2, 5);
    gap.choose(0, 6);
    EXPECT_EQ(gap.values(), (Nodes{6, std::nullopt, 5}));
    EXPECT_EQ(gap.hint(2), "要比前面的节点大");
    EXPECT_FALSE(gap.invalid(1)) << "an unset node is incomplete, not invalid";
}

// text() joins the nodes with arrows and writes an unset node as ×?.
TEST(ChainEditor, CountChangesAndReset) {
    ChainEditor chain({2, 3, 4}, Punctuation::ascii());
    EXPECT_EQ(chain.text(), "×2 → ×3 → ×4");
    chain.setCount(4);
    EXPECT_EQ(chain.values(), (Nodes{2, 3, 4, std::nullopt}));
    // The new node must beat 4, so its floor is 5.
    EXPECT_EQ(chain.floor(3), 5);
    EXPECT_EQ(chain.text(), "×2 → ×3 → ×4 → ×?");
    EXPECT_EQ(chain.complete(), std::nullopt);
    chain.setCount(4);
    EXPECT_EQ(chain.count(), 4) << "the current count changes nothing";
    chain.setCount(1);
    EXPECT_EQ(chain.complete(), (std::vector<int>{2}));
    // Neither 0 nor 5 takes effect, so the count stays at 1.
    chain.setCount(0);
    chain.setCount(5);
    EXPECT_EQ(chain.count(), 1);
    // reset() brings back the constructor's values, and the count with them.
    chain.reset();
    EXPECT_EQ(chain.complete(), (std::vector<int>{2, 3, 4}));
}

TEST(TableEditor, AddDeleteStepAndStatus) {
    TableEditor table({{2, 2}}, Punctuation::ascii());
    EXPECT_TRUE(table.valid());
    // A row's count, unit and multiplier are drawn on one line.
    EXPECT_EQ(table.status(), "当前设置 2\u2060条\u2060×\u20602");
    // A lone row cannot be deleted, so remove(0) is ignored.
    EXPECT_FALSE(table.canDelete());
    table.remove(0);
    EXPECT_EQ(table.rows().size(), 1u) << "never empty";
    // add() appends the last row's count plus one with the same multiplier: {2, 2} gives {3, 2}.
    table.add();
    EXPECT_EQ(table.rows(), (TableEditor::Table{{2, 2}, {3, 2}}));

    // At count 15 add() can go no higher and copies {15, 7}. The repeated count makes the table
    // invalid, and the status says why.
    TableEditor top({{15, 7}}, Punctuation::ascii());
    top.add();
    EXPECT_EQ(top.rows().back(), (std::vector<int>{15, 7}));
    EXPECT_FALSE(top.valid());
    EXPECT_EQ(top.status(), "还不能保存:持有条数要从小到大,倍率不能变小");
    EXPECT_EQ(TableEditor({{15, 7}, {15, 7}}, Punctuation::fullWidth()).status(),
              "还不能保存：持有条数要从小到大，倍率不能变小");
    // Stepping row 0 down to 14 puts the counts back in rising order.
    top.stepCount(0, -1);
    EXPECT_TRUE(top.valid());

    // An empty table's first row is {2, 1}.
    TableEditor empty({}, Punctuation::ascii());
    empty.add();
    EXPECT_EQ(empty.rows(), (TableEditor::Table{{2, 1}}));

    while (table.canAdd()) table.add();
    EXPECT_EQ(table.rows().size(), 8u);
    table.add();
    EXPECT_EQ(table.rows().size(), 8u);
    // Rows run {2,2}, {3,2}, {4,2} and so on, so removing index 1 moves {4, 2} up into it.
    table.remove(1);
    EXPECT_EQ(table.rows()[1], (std::vector<int>{4, 2}));

    // A count steps no lower than 2 and a multiplier no lower than 1. Twenty steps up stop at a
    // count of 15.
    TableEditor steps({{2, 1}}, Punctuation::ascii());
    steps.stepCount(0, -1);
    steps.stepMultiplier(0, -1);
    EXPECT_EQ(steps.rows()[0], (std::vector<int>{2, 1}));
    for (int i = 0; i < 20; ++i) steps.stepCount(0, 1);
    EXPECT_EQ(steps.rows()[0][0], 15);
}

}  // namespace
}  // namespace tabloom
