/* Ids, objects and object types known to the daemon. */
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>

#include "ubusd.h"

/* Objects are indexed by id, and only objects with a path are also indexed by path. Types are
   indexed by id. No tree allows duplicate keys. */
static AVL_TREE(objects, ubus_wire_cmp_id, false, NULL);
static AVL_TREE(paths, avl_strcmp, false, NULL);
static AVL_TREE(types, ubus_wire_cmp_id, false, NULL);

bool ubusd_id_used(uint32_t id)
{
	/* Objects, types and clients share one id space, so a new id must be unused in all three. */
	return ubusd_object_get(id) || ubusd_type_get(id) || ubusd_client_get(id);
}

/* Random ids, as peers must not guess them; below UBUS_SYSTEM_OBJECT_MAX is reserved. */
uint32_t ubusd_new_id(void)
{
	uint32_t id;

	do {
		/* A failed or short getrandom falls back to random(). The loop repeats until it gets an id
		   that is neither reserved nor already used. */
		if (getrandom(&id, sizeof(id), 0) != sizeof(id))
			id = (uint32_t) random();
	} while (id < UBUS_SYSTEM_OBJECT_MAX || ubusd_id_used(id));
	return id;
}

struct ubusd_object *ubusd_object_get(uint32_t id)
{
	struct ubusd_object *obj;

	return avl_find_element(&objects, &id, obj, avl);
}

struct ubusd_object *ubusd_object_by_path(const char *path)
{
	struct ubusd_object *obj;

	return avl_find_element(&paths, path, obj, path_avl);
}

struct avl_tree *ubusd_objects_by_path(void)
{
	return &paths;
}

struct ubusd_type *ubusd_type_get(uint32_t id)
{
	struct ubusd_type *type;

	return avl_find_element(&types, &id, type, avl);
}

struct ubusd_type *ubusd_type_new(struct blob_attr *signature)
{
	struct ubusd_type *type = calloc(1, sizeof(*type));

	if (!type)
		return NULL;
	/* The signature is copied so that the type outlives the message that defined it. */
	type->signature = blob_memdup(signature);
	if (!type->signature) {
		free(type);
		return NULL;
	}
	type->id = ubusd_new_id();
	type->avl.key = &type->id;
	avl_insert(&types, &type->avl);
	return type;
}

struct ubusd_object *ubusd_object_new(struct ubusd_client *owner, const char *path,
				      struct ubusd_type *type)
{
	struct ubusd_object *obj = calloc(1, sizeof(*obj));

	if (!obj)
		return NULL;
	/* An object with no path keeps path NULL. A failed strdup frees the object before it is put in
	   any tree. */
	if (path && !(obj->path = strdup(path))) {
		free(obj);
		return NULL;
	}
	obj->id = ubusd_new_id();
	obj->avl.key = &obj->id;
	avl_insert(&objects, &obj->avl);
	if (obj->path) {
		obj->path_avl.key = obj->path;
		avl_insert(&paths, &obj->path_avl);
	}
	obj->owner = owner;
	INIT_LIST_HEAD(&obj->subscribers);
	INIT_LIST_HEAD(&obj->targets);
	INIT_LIST_HEAD(&obj->events);
	list_add_tail(&obj->owner_list, &owner->objects);
	obj->type = type;
	/* The refcount counts the objects using the type. ubusd_type_release frees the type only when
	   this count is 0. */
	if (type)
		type->refcount++;
	return obj;
}

bool ubusd_type_release(struct ubusd_type *type)
{
	if (type->refcount)
		return false;
	avl_delete(&types, &type->avl);
	free(type->signature);
	free(type);
	return true;
}

bool ubusd_object_free(struct ubusd_object *obj)
{
	struct ubusd_type *type = obj->type;
	bool type_gone = false;

	if (type) {
		/* The count is lowered first, so the last object's release frees the type, and the caller
		   learns this from the return value. */
		type->refcount--;
		type_gone = ubusd_type_release(type);
	}
	avl_delete(&objects, &obj->avl);
	if (obj->path)
		avl_delete(&paths, &obj->path_avl);
	list_del(&obj->owner_list);
	free(obj->path);
	free(obj);
	return type_gone;
}
