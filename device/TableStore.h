// What a read found, stored in the local tables as both protocols store it: the row of that
// number replaced or added and marked read (OCI); an empty slot takes the row away. The link's
// counters say how many records were stored and removed.
#pragma once

#include "Records.h"

class Tdm_db;
class TF_Podesavanje;

namespace device {

class TableStore : public RecordSink {
public:
    TableStore(Tdm_db& dm, TF_Podesavanje& link) : dm_(dm), link_(link) {}
    void Article(const device::Article& a) override;
    void EmptyArticle(int32_t code) override;
    void Operator(const device::Operator& op, bool withPassword) override;
    void EmptyOperator(int32_t number) override;
    void Group(const device::Group& g, bool withRate, int32_t registerId) override;
    void EmptyGroup(int32_t number) override;
    void Rate(int index, double value) override;
    void Header(const device::Header& h) override;

private:
    Tdm_db& dm_;
    TF_Podesavanje& link_;
};

}  // namespace device
