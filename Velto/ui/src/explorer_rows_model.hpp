// The explorer's entry list as a Qt item model: one row per visible row of
// the explorer model, read from it on demand (20,000 computers cost one
// reset, not one widget each). Main thread only; the explorer model must
// outlive it.
#pragma once

#include <QAbstractListModel>

#include <veltomodel/explorer_entry_row.hpp>
#include <veltomodel/explorer_model.hpp>

#include "observations.hpp"

namespace velto::ui {

class ExplorerRowsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ExplorerRowsModel(ExplorerModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    ExplorerEntryRow entryRow(int row) const;
    // The row of the entry with this id, or -1.
    int rowOf(const std::string& entryID) const;

private:
    bool showSection() const;

    ExplorerModel& m_model;
    Observations m_observations;
};

}  // namespace velto::ui
