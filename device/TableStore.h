// What a read found, stored in the local list as both protocols store it: the row of that code
// replaced or added and marked read (OCI); an empty slot takes the list's row away. The link's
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

private:
    Tdm_db& dm_;
    TF_Podesavanje& link_;
};

}  // namespace device
