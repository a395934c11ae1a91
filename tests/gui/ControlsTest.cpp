// The controls before and after their windows exist, the report list and the
// icon set.
#include <gtest/gtest.h>

#include <cstring>

#include "core/Trace.h"
#include "gui/Controls.h"
#include "gui/DlgIconSet.h"
#include "gui/GuiTestSupport.h"
#include "gui/ListControl.h"

namespace {

// Counts how often a control calls its handler. The tests hold it in a RefPtr, so the number can
// still be read once the control has done its work.
class Count : public ClickHandler {
 public:
  // The result is the count after this call, 1 for the first; the item that was passed in is
  // ignored.
  int handle(DlgItem*) override { return ++calls; }
  int calls = 0;
};

// The parent starts with a text unit of 0.0 and holds 13.0 after the create, so an item supplies
// the unit that its parent lacks. A second create has to fail and leave a reason in the trace.
TEST(Controls, CreateProtocolAndParentUnit) {
  TRACE_SCOPE("test");
  TestParent parent(0.0);
  RefPtr<Label> label(new Label(UniString("text"), ItemSize{2, 1}));
  EXPECT_TRUE(label->create(parent));
  EXPECT_DOUBLE_EQ(parent.textUnit, 13.0);
  EXPECT_TRUE(label->isCreated());
  EXPECT_FALSE(label->create(parent));  // no re-creation
  // Only a part of the message is looked for, so the rest of its wording may change.
  EXPECT_NE(std::strstr(traceGetError(), "already created"), nullptr);
}

TEST(Controls, ButtonDefaultOnlyBeforeCreate) {
  TestParent parent;
  RefPtr<Button> early(new Button(UniString("a"), StandardButtonSize));
  early->setDefault(true);
  early->create(parent);
  // The low four bits of a button's style are one number, the kind of button, and not separate
  // flags; hence the mask before the comparison.
  EXPECT_EQ(win(early->windowHandle())->style & 0xF, ui::BS_DEFPUSHBUTTON);
  RefPtr<Button> late(new Button(UniString("b"), StandardButtonSize));
  late->create(parent);
  late->setDefault(true);
  // Kind 0 is the plain push button: setDefault on a window that exists leaves its style alone.
  EXPECT_EQ(win(late->windowHandle())->style & 0xF, 0u);
}

// A disabled edit keeps its window enabled and gets ES_READONLY instead, so its text can still be
// selected while typing is refused.
TEST(Controls, EditReadOnlyInsteadOfDisabled) {
  TestParent parent;
  RefPtr<Edit> edit(new Edit(UniString("abc"), ItemSize{10, 1}));
  edit->setEnabled(false);
  edit->create(parent);
  // The pointer is fetched once and read after each later call, so setEnabled has to change this
  // very window and not make another.
  ui::Window* w = win(edit->windowHandle());
  EXPECT_TRUE(w->enabled());
  EXPECT_NE(w->style & ui::ES_READONLY, 0u);
  EXPECT_EQ(w->font.face, u"Courier New");
  EXPECT_FALSE(ui::type(edit->windowHandle(), u"x"));
  edit->setEnabled(true);
  EXPECT_EQ(w->style & ui::ES_READONLY, 0u);
  EXPECT_TRUE(ui::type(edit->windowHandle(), u"typed"));
  EXPECT_EQ(edit->getText().toString(), "typed");
  // 70000 characters are cut to the 64000 the field holds; the text is not refused as a whole.
  edit->setText(UniString(std::string(70000, 'z')));
  EXPECT_EQ(edit->getText().length(), 64000);
  edit->setText(UniString("one two one"));
  // With 1 the match is the second "one": "one " and "two " take 4 characters each, so it starts
  // at 8 and ends before 8 + 3 = 11.
  edit->SelText(UniString("one"), 1);
  EXPECT_EQ(w->selStart, 8);
  EXPECT_EQ(w->selEnd, 11);
  // A text that is not found leaves the earlier selection standing, so the start is still 8.
  edit->SelText(UniString("absent"), 0);
  EXPECT_EQ(w->selStart, 8);
}

// Up to create the entries and the selection are kept in the item and then handed to its window.
// From there on calls go to the window alone: it counts 3 entries while the kept list stays at 2.
TEST(Controls, ComboBoxKeepsUntilCreatedThenActsOnTheWindow) {
  TestParent parent;
  RefPtr<ComboBox> combo(new ComboBox(ItemSize{10, 1.5}));
  combo->addString(UniString("a"));
  combo->addString(UniString("b"));
  combo->setCurSel(1);
  RefPtr<Count> changes(new Count());
  combo->selChangeHandler = changes.get();
  combo->create(parent);
  parent.items.push_back(combo.get());
  ui::Window* w = win(combo->windowHandle());
  // The field takes 1.5 x 13 = 19.5 pixels, cut to 19; the other 120 are room for the list that
  // drops down.
  EXPECT_EQ(w->rect.height(), 19 + 120);
  EXPECT_EQ(w->curSel, 1);
  combo->addString(UniString("c"));
  EXPECT_EQ(w->entries.size(), 3u);
  EXPECT_EQ(combo->keptEntries().size(), 2u);
  EXPECT_TRUE(ui::select(combo->windowHandle(), 2));
  EXPECT_EQ(combo->getCurSel(), 2);
  // One call in all: setCurSel by the program before create told nobody, the choice made in the
  // window did.
  EXPECT_EQ(changes->calls, 1);
}

TEST(Controls, ListBoxExtentOnlyGrows) {
  TRACE_SCOPE("test");
  TestParent parent;
  RefPtr<ListBox> list(new ListBox(ItemSize{10, 5}));
  list->addString(UniString("a rather long entry"));
  list->create(parent);
  double extent = list->horizontalExtent();
  // The entry has 19 characters of 6 pixels each, plus 3, which makes 117.
  EXPECT_EQ(extent, 19 * 6 + 3);
  list->resetContent();
  list->addString(UniString("short"));
  // "short" alone would need 5 x 6 + 3 = 33. The extent is a high-water mark that even
  // resetContent does not lower.
  EXPECT_EQ(list->horizontalExtent(), extent);
  list->setCurSel(0, false);  // single selection cannot unselect
  EXPECT_NE(std::strstr(traceGetError(), "unselect for single-op not supported"), nullptr);
  list->setCurSel(0, true);
  EXPECT_EQ(list->getCurSel(), 0);
}

TEST(Controls, CheckBoxTogglesItself) {
  TestParent parent;
  RefPtr<CheckBox> box(new CheckBox(UniString("check"), ItemSize{5, 1}));
  RefPtr<Count> clicks(new Count());
  box->clickHandler = clicks.get();
  box->setCheck(true);
  box->create(parent);
  parent.items.push_back(box.get());
  EXPECT_TRUE(box->isChecked());
  // The click alone flips the box; the handler merely counts and does not touch the state.
  EXPECT_TRUE(ui::click(box->windowHandle()));
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(clicks->calls, 1);
}

// The buttons sit two levels down, in a row inside a box, so the state has to pass through nested
// containers to reach them.
TEST(Controls, EnablingAContainerReachesEveryControl) {
  TestParent parent;
  RefPtr<ItemBox> box(new ItemBox(false, false, false, false, false));
  RefPtr<ItemLine> row(new ItemLine(true, false, false));
  RefPtr<Button> a(new Button(UniString("a"), StandardButtonSize)), b(new Button(UniString("b"), StandardButtonSize));
  row->add(a.get());
  row->add(b.get());
  box->add(row.get());
  // Creating the outermost box makes the windows of the whole tree; the handles of both buttons
  // are of use only from here on.
  box->create(parent);
  box->setEnabled(false);
  EXPECT_FALSE(box->getEnabled());
  EXPECT_FALSE(ui::isWindowEnabled(a->windowHandle()));
  EXPECT_FALSE(ui::isWindowEnabled(b->windowHandle()));
  EXPECT_FALSE(ui::click(a->windowHandle()));
  box->setEnabled(true);
  EXPECT_TRUE(ui::isWindowEnabled(b->windowHandle()));
  EXPECT_TRUE(box->checkItems());
}

TEST(Controls, IconSizes) {
  TestParent parent;
  // The count covers the whole process, so the test compares with what stands here and not with
  // zero.
  int before = ui::liveIconCount();
  {
    RefPtr<Icon> own(new Icon(3001, 0));  // the resource's own size
    // Sizes are given in text units of 13 pixels: 32 pixels are about 2.46 units.
    EXPECT_NEAR(own->getSize(false).width, 32.0 / 13.0, 1e-9);
    RefPtr<Icon> small(new Icon(3009, 16));
    EXPECT_NEAR(small->getSize(false).height, 16.0 / 13.0, 1e-9);
    // A number without a resource does not fail the construction; the item lives on with icon 0.
    RefPtr<Icon> missing(new Icon(4711, 0));
    EXPECT_EQ(missing->icon(), 0);
    own->create(parent);
    EXPECT_EQ(win(own->windowHandle())->id, 3001);
    // The icon being replaced is the item's own and has to be released too. If it were lost here,
    // the count after the block would be before + 2.
    own->setIcon(ui::loadSystemIcon(32515));
  }
  // Owned icons went with their items; the one handed over stays with its owner.
  EXPECT_EQ(ui::liveIconCount(), before + 1);
}

// ---- report list ----------------------------------------------------------------

TEST(ListControl, ColumnsRowsAndSelection) {
  // Columns, rows, selection and id are all set before create and have to arrive in the window;
  // the second half of the test changes the live list.
  TestParent parent;
  RefPtr<ListControl> list(new ListControl(ItemSize{20, 10}));
  list->addColumn(ListColumn{UniString("Name"), 7.5, true});
  list->addColumn(ListColumn{UniString("Value"), 5.0, false});
  // The second row has one cell for two columns and reaches the window filled up with an empty
  // text.
  list->setRows({{UniString("a"), UniString("1")}, {UniString("b")}, {UniString("c"), UniString("3")}});
  list->setCurSel(1);
  RefPtr<Count> selections(new Count()), doubles(new Count());
  list->selectionHandler = selections.get();
  list->doubleClickHandler = doubles.get();
  // The control uses two ids in a row, the given one for its frame and the next for the list
  // inside it, so 11 must not go to a neighbour.
  list->setId(10);
  list->create(parent);
  ui::Window* frame = win(list->windowHandle());
  ui::Window* inner = win(list->listWindow());
  EXPECT_EQ(frame->id, 10);
  EXPECT_EQ(inner->id, 11);
  ASSERT_EQ(inner->columns.size(), 2u);
  EXPECT_EQ(inner->columns[0].width, 97);  // 7.5 x 13 truncated
  EXPECT_FALSE(inner->columns[1].left);
  EXPECT_EQ(inner->rows[1], (std::vector<std::u16string>{u"b", u""}));
  EXPECT_EQ(list->getCurSel(), 1);
  // Adding a column rebuilds all of them; refilling in place pads short rows.
  list->addColumn(ListColumn{UniString("More"), 2.0, true});
  // This is still the pointer fetched after create: the columns change within the same inner
  // window.
  EXPECT_EQ(inner->columns.size(), 3u);
  list->setRows({{UniString("x")}, {UniString("y")}, {UniString("z")}});
  EXPECT_EQ(inner->rows[0], (std::vector<std::u16string>{u"x", u"", u""}));
  EXPECT_TRUE(ui::select(list->listWindow(), 2));
  // The count is 1 because setCurSel, addColumn and setRows told nobody; only the choice in the
  // window did.
  EXPECT_EQ(selections->calls, 1);
  EXPECT_TRUE(ui::doubleClick(list->listWindow(), 0));
  EXPECT_EQ(doubles->calls, 1);
  // The double click also moved the selection, from row 2 to row 0.
  EXPECT_EQ(list->getCurSel(), 0);
  ui::doubleClick(list->listWindow(), -1);  // empty space below the rows
  EXPECT_EQ(doubles->calls, 1);
  list->setCurSel(9);  // beyond the rows: row 0
  EXPECT_EQ(list->getCurSel(), 0);
  // A position past the end still adds the row: 3 + 1 = 4.
  list->insertRow({UniString("w")}, 99);
  EXPECT_EQ(list->getRowCount(), 4);
  list->clearSelection();
  EXPECT_EQ(list->getCurSel(), -1);
}

TEST(ListControl, MultipleSelection) {
  TestParent parent;
  RefPtr<ListControl> list(new ListControl(ItemSize{20, 10}));
  list->multipleSelection = true;
  list->addColumn(ListColumn{UniString("Name"), 5, true});
  list->setRows({{UniString("0")}, {UniString("1")}, {UniString("2")}, {UniString("3")}});
  RefPtr<Count> selections(new Count());
  list->selectionHandler = selections.get();
  list->create(parent);
  list->clearSelection();  // create selected the kept row 0
  // In multiple selection the second choice joins the first, so rows 1 and 3 are both reported.
  ui::select(list->listWindow(), 1);
  ui::select(list->listWindow(), 3);
  std::vector<int> selection;
  list->getSelection(selection);
  EXPECT_EQ(selection, (std::vector<int>{1, 3}));
  // Neither choice reaches selectionHandler in this mode, whereas one choice in single selection
  // counts as one call.
  EXPECT_EQ(selections->calls, 0);
}

TEST(ListControl, EveryKeyAndButtonChangeIsTold) {
  // Both modes go through the same steps with the same expected selections; they part only at the
  // left click on row 7.
  for (bool multiple : {false, true}) {
    SCOPED_TRACE(multiple ? "multiple" : "single");
    TestParent parent;
    RefPtr<ListControl> list(new ListControl(ItemSize{20, 10}));
    list->multipleSelection = multiple;
    list->notifyChanges = true;
    list->addColumn(ListColumn{UniString("Name"), 5, true});
    std::vector<ListRow> rows;
    // Thirty rows leave room to see a page: page down from row 1 lands on 11, ten rows further,
    // and End on 29.
    for (int i = 0; i < 30; ++i) rows.push_back({UniString(std::to_string(i))});
    list->setRows(rows);
    RefPtr<Count> changes(new Count());
    list->listChangedHandler = changes.get();
    list->create(parent);  // row 0 selected
    const ui::Handle inner = list->listWindow();
    struct Step {
      uint32_t msg;
      // For key messages this is the virtual key code; for button messages this toolkit takes it
      // as the row that was hit.
      int wParam;
      std::vector<int> selection;  // after the message
      bool told;
    };
    // The system pair is what Windows sends for keys pressed while Alt is held; the steps expect
    // the list to ignore it.
    constexpr uint32_t kKeyDown = 0x0100, kKeyUp = 0x0101, kSysKeyDown = 0x0104, kSysKeyUp = 0x0105,
                       kLDown = 0x0201, kLUp = 0x0202, kRDown = 0x0204;
    const std::vector<Step> steps = {
        {kKeyDown, 0x28, {1}, true},    // down
        {kKeyUp, 0x28, {1}, false},     // releasing changes nothing
        {kKeyDown, 0x22, {11}, true},   // page down
        {kKeyDown, 0x23, {29}, true},   // end
        {kKeyDown, 0x28, {29}, false},  // at the end already
        {kKeyDown, 0x24, {0}, true},    // home
        {kKeyDown, 0x26, {0}, false},   // up at the top
        {kSysKeyDown, 0x28, {0}, false},
        {kSysKeyUp, 0x28, {0}, false},
        {kRDown, 4, {4}, true},  // an unselected row alone
        {kRDown, 4, {4}, false},
        {kLUp, 4, {4}, false},
        {kLDown, 99, {4}, false},  // empty space
    };
    // Starts at 0 although create has selected row 0: that selection is not told.
    int told = 0;
    for (const Step& step : steps) {
      SCOPED_TRACE(::testing::Message() << std::hex << step.msg << " " << step.wParam);
      ui::sendMessage(inner, step.msg, static_cast<uintptr_t>(step.wParam), 0);
      std::vector<int> selection;
      list->getSelection(selection);
      EXPECT_EQ(selection, step.selection);
      if (step.told) ++told;
      // The running total is compared after each step, so one call too many shows at its own step
      // and cannot make up for a missing one later.
      EXPECT_EQ(changes->calls, told);
    }
    // The left button: one row in single selection, toggled in multiple.
    ui::sendMessage(inner, kLDown, 7, 0);
    std::vector<int> selection;
    list->getSelection(selection);
    // Row 4 is still selected from the right button. Multiple selection adds 7 to it, single
    // selection replaces it.
    EXPECT_EQ(selection, multiple ? (std::vector<int>{4, 7}) : (std::vector<int>{7}));
    EXPECT_EQ(changes->calls, ++told);
    // Without the flag nothing is told.
    list->notifyChanges = false;
    ui::sendMessage(inner, kKeyDown, 0x24, 0);
    EXPECT_EQ(changes->calls, told);
  }
}

// ---- icon set ---------------------------------------------------------------------

TEST(DlgIconSet, BindingAndSources) {
  // The set is one object for the whole process, which is why the state is put back before
  // anything is checked.
  DlgIconSet* set = DlgIconSet::getInstance();
  // The state before the start-up binding, also when the test runs again.
  set->setResourceModule(ui::kHostModule);
  set->setDialogIcon(DlgIconSet::kResourceModule, 0);
  int32_t unbound[DlgIconSet::kRoles];
  // The numbers from 1001 on are expected to name no icon in the host module, so the getters give
  // 0.
  for (int i = 0; i < DlgIconSet::kRoles; ++i) unbound[i] = 1001 + i;
  set->setIconIds(DlgIconSet::kResourceModule, unbound);
  EXPECT_EQ(set->getOkIcon(), 0);
  EXPECT_EQ(set->getDialogIcon(), 0);
  // Resource and host module the same: one try.
  set->loadAttempts = 0;
  EXPECT_EQ(set->loadIcon(DlgIconSet::kResourceModule, 3001, 32, 32), 0);
  EXPECT_EQ(set->loadAttempts, 1);
  int warning = set->loadIcon(DlgIconSet::kSystem, 32515, 32, 32);
  EXPECT_NE(warning, 0);
  // An icon from loadIcon is the caller's to destroy; the loop below does the same with those of
  // the getters.
  ui::destroyIcon(warning);

  bindLibraryIcons();
  // Number and size are both checked, since 3009 serves two roles and only 16 or 32 tells them
  // apart.
  struct Case {
    int icon;
    int resource, size;
  } cases[] = {
      {set->getDialogIcon(), 3003, 16},       {set->getOkIcon(), 3007, 16},
      {set->getErrorIcon(), 3008, 16},        {set->getOkIconLarge(), 3004, 32},
      {set->getErrorIconLarge(), 3001, 32},   {set->getQualifiedIcon(), 3009, 16},
      {set->getQualifiedIconLarge(), 3009, 32}, {set->getInfoIcon(), 3010, 16},
      {set->getOkWarningIconLarge(), 3011, 32},
  };
  for (const auto& c : cases) {
    ui::IconInfo info;
    // An ASSERT, because the lines after it would read an info that nobody has filled.
    ASSERT_TRUE(ui::iconInfo(c.icon, info)) << c.resource;
    EXPECT_EQ(info.resourceId, c.resource);
    EXPECT_EQ(info.width, c.size);
    ui::destroyIcon(c.icon);
  }
  // These numbers give no icon even after the binding.
  for (int e : {1, 10, 17, 18}) EXPECT_EQ(set->getIcon(e), 0) << e;
}

}  // namespace
