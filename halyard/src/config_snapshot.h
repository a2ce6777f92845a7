// One reading of the "dnp3_client" package, shared by whatever uses it: a
// run that points into it keeps it alive, whatever a later call reloads.
#pragma once

#include <memory>

#include "config.h"

namespace halyard {

class ConfigSnapshot {
public:
	// The package as it is now; null when it cannot be read.
	static std::shared_ptr<const ConfigSnapshot> load(bool keep_disabled_tcp)
	{
		std::shared_ptr<ConfigSnapshot> s(new ConfigSnapshot());
		s->cfg_.keep_disabled_tcp = keep_disabled_tcp;
		if (uci_mtr_read_config(&s->cfg_))
			return nullptr;
		return s;
	}

	~ConfigSnapshot() { uci_mtr_free_config(&cfg_); }
	ConfigSnapshot(const ConfigSnapshot &) = delete;
	ConfigSnapshot &operator=(const ConfigSnapshot &) = delete;

	const dnp3_config &get() const { return cfg_; }

private:
	ConfigSnapshot() = default;
	dnp3_config cfg_ = {};
};

} // namespace halyard
