// A collection of points as the DNP3 library hands them to an SOE handler.
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include <opendnp3/app/parsing/ICollection.h>

template <class T> class Points final : public opendnp3::ICollection<T> {
public:
	Points(std::initializer_list<T> v) : items(v) {}
	explicit Points(std::vector<T> v) : items(std::move(v)) {}
	size_t Count() const override { return items.size(); }
	void Foreach(opendnp3::IVisitor<T> &visitor) const override
	{
		for (const auto &i : items)
			visitor.OnValue(i);
	}

private:
	std::vector<T> items;
};
